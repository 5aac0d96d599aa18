#include "platform/bundle.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <sys/stat.h>

#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

#include "shell/files/read_file.hpp"

namespace glintmere::platform {
namespace {

// An Info.plist is a few kilobytes; a larger one is not a bundle's.
constexpr std::uint64_t kMaxPropertyListBytes = 1024 * 1024;

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

bool is_element(const xmlNode* node, std::string_view name) {
  return node != nullptr && node->type == XML_ELEMENT_NODE &&
         std::string_view(reinterpret_cast<const char*>(node->name)) == name;
}

xmlNode* next_element(xmlNode* node) {
  while (node != nullptr && node->type != XML_ELEMENT_NODE) node = node->next;
  return node;
}

std::string text_of(const xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  if (content == nullptr) return {};
  std::string text(reinterpret_cast<const char*>(content));
  xmlFree(content);
  return text;
}

std::optional<std::string> read_whole_file(const std::filesystem::path& file) {
  auto bytes = files::read_regular_file(file, kMaxPropertyListBytes);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

using Entries = std::vector<std::pair<std::string, xmlNode*>>;

// A <dict>'s key/value pairs, in document order.
std::expected<Entries, std::string> dict_entries(xmlNode* dict) {
  Entries entries;
  for (xmlNode* node = next_element(dict->children); node != nullptr; node = next_element(node->next)) {
    if (!is_element(node, "key")) return std::unexpected("a dict value without a key");
    xmlNode* value = next_element(node->next);
    if (value == nullptr) return std::unexpected("the key \"" + text_of(node) + "\" has no value");
    entries.emplace_back(text_of(node), value);
    node = value;
  }
  return entries;
}

std::vector<xmlNode*> array_items(xmlNode* array) {
  std::vector<xmlNode*> items;
  for (xmlNode* node = next_element(array->children); node != nullptr; node = next_element(node->next))
    items.push_back(node);
  return items;
}

// CFBundleURLTypes: an array of dicts, each with an array of scheme strings.
std::expected<std::vector<std::string>, std::string> url_schemes_of(xmlNode* types) {
  std::vector<std::string> schemes;
  if (!is_element(types, "array")) return schemes;
  for (xmlNode* type : array_items(types)) {
    if (!is_element(type, "dict")) continue;
    auto entries = dict_entries(type);
    if (!entries) return std::unexpected(std::move(entries.error()));
    for (const auto& [key, value] : *entries) {
      if (key != "CFBundleURLSchemes" || !is_element(value, "array")) continue;
      for (xmlNode* scheme : array_items(value))
        if (is_element(scheme, "string")) schemes.push_back(text_of(scheme));
    }
  }
  return schemes;
}

std::optional<std::string> non_empty(const InfoPlist& plist, const std::string& key) {
  auto found = plist.strings.find(key);
  if (found == plist.strings.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

// A property list's root dict, parsed: the document must stay alive while its nodes are used.
struct RootDict {
  Doc doc;
  Entries entries;
};

std::expected<RootDict, std::string> read_root_dict(const std::filesystem::path& file) {
  // The parser's global state is set up once, before any thread parses.
  static std::once_flag parser_ready;
  std::call_once(parser_ready, [] { xmlInitParser(); });

  // Read here rather than by libxml2, which would take the path for a URI.
  auto bytes = read_whole_file(file);
  if (!bytes || bytes->size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return std::unexpected("cannot read " + file.string());

  // No network and no entity substitution: the DOCTYPE's DTD is never fetched, and a property list
  // has no use for entities of its own.
  Doc doc(xmlReadMemory(bytes->data(), static_cast<int>(bytes->size()), nullptr, nullptr,
                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) return std::unexpected(file.string() + " is not well-formed XML");
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!is_element(root, "plist")) return std::unexpected(file.string() + " is not a property list");
  xmlNode* dict = next_element(root->children);
  if (!is_element(dict, "dict")) return std::unexpected(file.string() + " has no dict at its root");

  auto entries = dict_entries(dict);
  if (!entries) return std::unexpected(file.string() + ": " + entries.error());
  return RootDict{std::move(doc), std::move(*entries)};
}

PlistValue value_of(xmlNode* node) {
  PlistValue value;
  if (is_element(node, "string")) {
    value.kind = PlistValue::Kind::String;
    value.string = text_of(node);
  } else if (is_element(node, "array")) {
    value.kind = PlistValue::Kind::Array;
    for (xmlNode* item : array_items(node)) value.array.push_back(value_of(item));
  }
  return value;
}

}  // namespace

std::expected<InfoPlist, std::string> read_info_plist(const std::filesystem::path& file) {
  auto dict = read_root_dict(file);
  if (!dict) return std::unexpected(std::move(dict.error()));
  InfoPlist plist;
  for (const auto& [key, value] : dict->entries) {
    if (is_element(value, "string")) {
      plist.strings.insert_or_assign(key, text_of(value));
    } else if (key == "CFBundleURLTypes") {
      auto schemes = url_schemes_of(value);
      if (!schemes) return std::unexpected(file.string() + ": " + schemes.error());
      plist.url_schemes = std::move(*schemes);
    }
  }
  return plist;
}

std::expected<std::map<std::string, PlistValue>, std::string> read_property_list(const std::filesystem::path& file) {
  auto dict = read_root_dict(file);
  if (!dict) return std::unexpected(std::move(dict.error()));
  std::map<std::string, PlistValue> values;
  for (const auto& [key, value] : dict->entries) values.insert_or_assign(key, value_of(value));
  return values;
}

std::optional<PlistValue> entitlement_value(const std::filesystem::path& bundle, std::string_view key) {
  auto values = read_property_list(bundle / "Contents" / "Resources" / "Entitlements.plist");
  if (!values) return std::nullopt;
  auto found = values->find(std::string(key));
  if (found == values->end()) return std::nullopt;
  return found->second;
}

std::optional<std::filesystem::path> bundle_of_executable(const std::filesystem::path& executable,
                                                          std::string_view extension) {
  if (!executable.has_filename()) return std::nullopt;
  const std::filesystem::path macos = executable.parent_path();
  if (macos.filename() != "MacOS") return std::nullopt;
  const std::filesystem::path contents = macos.parent_path();
  if (contents.filename() != "Contents") return std::nullopt;
  const std::filesystem::path bundle = contents.parent_path();
  const std::string name = bundle.filename().string();
  if (extension.empty() || name.size() <= extension.size() || !name.ends_with(extension)) return std::nullopt;
  return bundle;
}

Bundle load_bundle(const std::filesystem::path& folder) {
  Bundle bundle{.path = folder, .identifier = std::nullopt, .executable = std::nullopt, .url_schemes = {}};
  auto plist = read_info_plist(folder / "Contents" / "Info.plist");
  if (!plist) return bundle;
  bundle.identifier = non_empty(*plist, "CFBundleIdentifier");
  // The executable is named, not located: a name that climbs out of Contents/MacOS is no executable.
  if (auto name = non_empty(*plist, "CFBundleExecutable");
      name && *name != "." && *name != ".." && name->find('/') == std::string::npos)
    bundle.executable = folder / "Contents" / "MacOS" / *name;
  bundle.url_schemes = std::move(plist->url_schemes);
  return bundle;
}

std::optional<std::filesystem::path> path_for_resource(const Bundle& bundle, std::string_view name,
                                                       std::string_view type) {
  if (name.empty() || name.find('/') != std::string_view::npos || type.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos || type.find('\0') != std::string_view::npos ||
      (type.empty() && (name == "." || name == "..")))
    return std::nullopt;
  // Built as one string and looked at with one status call: pages ask for resources on every call of
  // some commands, and composing a path part by part splits it into components at every step.
  std::string file = bundle.path.native();
  file += "/Contents/Resources/";
  file += name;
  if (!type.empty()) {
    file += '.';
    file += type;
  }
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return std::filesystem::path(std::move(file));
}

const std::optional<Bundle>& main_bundle() {
  static const std::optional<Bundle> bundle = []() -> std::optional<Bundle> {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    auto folder = bundle_of_executable(executable);
    if (!folder) folder = bundle_of_executable(executable, ".appex");
    if (!folder) return std::nullopt;
    return load_bundle(*folder);
  }();
  return bundle;
}

bool main_bundle_has_resource(std::string_view name, std::string_view type) {
  struct Known {
    std::string name, type;
    bool found;
  };
  static std::mutex lock;
  static std::vector<Known> known;
  std::lock_guard guard(lock);
  for (const Known& k : known)
    if (k.name == name && k.type == type) return k.found;
  const auto& bundle = main_bundle();
  const bool found = bundle && path_for_resource(*bundle, name, type).has_value();
  known.push_back({std::string(name), std::string(type), found});
  return found;
}

}  // namespace glintmere::platform

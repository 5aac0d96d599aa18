#include "platform/extension/uttype.hpp"

#include <gio/gio.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "shell/files/read_file.hpp"

namespace glintmere::platform::extension {
namespace {

// shared-mime-info's own files are a few hundred kilobytes at most.
constexpr std::uint64_t kMaxMimeFileBytes = 16 * 1024 * 1024;

constexpr std::string_view kDynamicPrefix = "dyn.ext.";

struct DeclaredType {
  std::string_view identifier;
  std::string_view parent;  // empty for the root
  // The MIME type that stands for the whole class on the MIME side ("image/*" for every image, "*"
  // for everything); empty when no MIME type conforms to it.
  std::string_view mime_class;
  std::string_view mime_type;  // its own preferred MIME type; empty when it has none
  std::string_view extension;  // its own preferred extension; empty when it has none
};

constexpr std::array kDeclared = {
    DeclaredType{"public.item", "", "*", "", ""},
    DeclaredType{"public.content", "public.item", "", "", ""},
    DeclaredType{"public.data", "public.item", "application/octet-stream", "", ""},
    DeclaredType{"public.url", "public.data", "", "", ""},
    DeclaredType{"public.file-url", "public.url", "", "", ""},
    DeclaredType{"public.text", "public.data", "text/plain", "", ""},
    DeclaredType{"public.plain-text", "public.text", "text/plain", "text/plain", "txt"},
    DeclaredType{"public.utf8-plain-text", "public.plain-text", "text/plain", "text/plain", "txt"},
    DeclaredType{"public.image", "public.data", "image/*", "", ""},
    DeclaredType{"public.png", "public.image", "image/png", "image/png", "png"},
    DeclaredType{"public.jpeg", "public.image", "image/jpeg", "image/jpeg", "jpeg"},
};

const DeclaredType* declared(std::string_view identifier) {
  for (const DeclaredType& type : kDeclared)
    if (type.identifier == identifier) return &type;
  return nullptr;
}

// What can follow a file name's last dot: not empty, and no "/" or NUL, which no name can hold.
bool is_extension(std::string_view extension) {
  return !extension.empty() && extension.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool is_dynamic(std::string_view identifier) {
  return identifier.starts_with(kDynamicPrefix) && is_extension(identifier.substr(kDynamicPrefix.size()));
}

// RFC 6838 restricted-name characters.
bool is_name_char(char c) {
  return g_ascii_isalnum(c) || c == '!' || c == '#' || c == '$' || c == '&' || c == '-' || c == '^' || c == '_' ||
         c == '.' || c == '+';
}

bool is_restricted_name(std::string_view name) {
  return !name.empty() && name.size() <= 127 && g_ascii_isalnum(name.front()) &&
         std::all_of(name.begin(), name.end(), is_name_char);
}

bool is_mime_type(std::string_view identifier) {
  const auto slash = identifier.find('/');
  return slash != std::string_view::npos && is_restricted_name(identifier.substr(0, slash)) &&
         is_restricted_name(identifier.substr(slash + 1));
}

bool is_a(const std::string& mime, std::string_view mime_class) {
  if (mime_class == "*") return true;
  return g_content_type_is_a(mime.c_str(), std::string(mime_class).c_str());
}

bool declared_conforms(const DeclaredType* type, std::string_view other) {
  for (; type != nullptr; type = type->parent.empty() ? nullptr : declared(type->parent))
    if (type->identifier == other) return true;
  return false;
}

// --- preferred extensions from the MIME type descriptions ------------------------------------------

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

std::optional<std::string> simple_extension(std::string_view pattern) {
  if (!pattern.starts_with("*.")) return std::nullopt;
  std::string_view extension = pattern.substr(2);
  if (extension.empty() || extension.find_first_of("*?[]/") != std::string_view::npos) return std::nullopt;
  return std::string(extension);
}

// The best "*.<extension>" glob of the description in `file`: the highest weight (50 when none is
// given), the first among equals.
std::optional<std::string> extension_in_description(const std::filesystem::path& file) {
  auto bytes = files::read_regular_file(file, kMaxMimeFileBytes);
  if (!bytes) return std::nullopt;
  std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(reinterpret_cast<const char*>(bytes->data()),
                                                     static_cast<int>(bytes->size()), nullptr, nullptr,
                                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) return std::nullopt;
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (root == nullptr) return std::nullopt;
  std::optional<std::string> best;
  long best_weight = -1;
  for (xmlNode* node = root->children; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE || std::string_view(reinterpret_cast<const char*>(node->name)) != "glob")
      continue;
    xmlChar* pattern = xmlGetProp(node, reinterpret_cast<const xmlChar*>("pattern"));
    xmlChar* weight_text = xmlGetProp(node, reinterpret_cast<const xmlChar*>("weight"));
    auto extension = pattern ? simple_extension(reinterpret_cast<const char*>(pattern)) : std::nullopt;
    long weight = weight_text ? std::strtol(reinterpret_cast<const char*>(weight_text), nullptr, 10) : 50;
    xmlFree(pattern);
    xmlFree(weight_text);
    if (extension && weight > best_weight) {
      best = std::move(extension);
      best_weight = weight;
    }
  }
  return best;
}

std::optional<std::string> extension_for_mime_type(const std::string& mime) {
  static std::mutex lock;
  static std::map<std::string, std::optional<std::string>, std::less<>> known;
  std::lock_guard guard(lock);
  if (auto found = known.find(mime); found != known.end()) return found->second;
  std::optional<std::string> extension;
  // The folders in GIO's order of precedence: the user's own descriptions first.
  for (const gchar* const* dir = g_content_type_get_mime_dirs(); dir != nullptr && *dir != nullptr; ++dir) {
    // The database names each description's file in lower case, whatever the type's own spelling.
    std::string file_name = mime + ".xml";
    for (char& c : file_name) c = g_ascii_tolower(c);
    const std::filesystem::path file = std::filesystem::path(*dir) / file_name;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) continue;
    extension = extension_in_description(file);
    break;
  }
  known.emplace(mime, extension);
  return extension;
}

// How shared-mime-info spells each type it knows ("text/x-iMelody"), by the type in lower case, from
// the "types" index of each MIME folder, read once: its sub-class rules know a type only by that
// spelling (GIO's own list of types is in lower case).
const std::map<std::string, std::string, std::less<>>& registered_spellings() {
  static const auto* spellings = [] {
    auto* map = new std::map<std::string, std::string, std::less<>>;
    for (const gchar* const* dir = g_content_type_get_mime_dirs(); dir != nullptr && *dir != nullptr; ++dir) {
      auto bytes = files::read_regular_file(std::filesystem::path(*dir) / "types", kMaxMimeFileBytes);
      if (!bytes) continue;
      std::string_view rest(reinterpret_cast<const char*>(bytes->data()), bytes->size());
      while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!is_mime_type(line)) continue;
        std::string lower(line);
        for (char& c : lower) c = g_ascii_tolower(c);
        // The user's own folder comes first and wins.
        map->emplace(std::move(lower), std::string(line));
      }
    }
    return map;
  }();
  return *spellings;
}

}  // namespace

std::optional<UTType> type_with_identifier(std::string_view identifier) {
  if (declared(identifier) != nullptr || is_dynamic(identifier)) return UTType{std::string(identifier)};
  if (!is_mime_type(identifier)) return std::nullopt;
  std::string lower(identifier);
  for (char& c : lower) c = g_ascii_tolower(c);
  // The dynamic prefix, in any case, is no MIME type's, even where what follows it reads as one.
  if (lower.starts_with(kDynamicPrefix)) return std::nullopt;
  const auto& spellings = registered_spellings();
  if (auto known = spellings.find(lower); known != spellings.end()) return UTType{known->second};
  return UTType{std::move(lower)};
}

UTType type_with_filename_extension(std::string_view extension) {
  if (!is_extension(extension)) return kUTTypeData;
  const std::string name = "file." + std::string(extension);
  gboolean uncertain = FALSE;
  gchar* guessed = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
  std::string type = guessed != nullptr ? guessed : "";
  g_free(guessed);
  // The guess for a name no glob matches is application/octet-stream, marked uncertain.
  const auto known = uncertain && type == "application/octet-stream" ? std::nullopt : type_with_identifier(type);
  if (!known || !is_mime_type(known->identifier)) return UTType{std::string(kDynamicPrefix) + std::string(extension)};
  return *known;
}

bool conforms_to(const UTType& type, const UTType& other) {
  if (type.identifier == other.identifier) return true;
  const DeclaredType* own = declared(type.identifier);
  const DeclaredType* target = declared(other.identifier);
  if (own != nullptr) {
    if (target != nullptr) return declared_conforms(own, target->identifier);
    // A declared type with a MIME type of its own conforms where that MIME type does.
    if (!own->mime_type.empty() && is_mime_type(other.identifier))
      return is_a(std::string(own->mime_type), other.identifier);
    return false;
  }
  if (is_dynamic(type.identifier))
    return target != nullptr && declared_conforms(declared("public.data"), target->identifier);
  if (!is_mime_type(type.identifier)) return false;
  if (target != nullptr) return !target->mime_class.empty() && is_a(type.identifier, target->mime_class);
  if (is_mime_type(other.identifier)) return is_a(type.identifier, other.identifier);
  return false;
}

std::optional<std::string> preferred_mime_type(const UTType& type) {
  if (const DeclaredType* own = declared(type.identifier)) {
    if (own->mime_type.empty()) return std::nullopt;
    return std::string(own->mime_type);
  }
  if (is_mime_type(type.identifier)) return type.identifier;
  return std::nullopt;
}

std::optional<std::string> preferred_filename_extension(const UTType& type) {
  if (const DeclaredType* own = declared(type.identifier)) {
    if (own->extension.empty()) return std::nullopt;
    return std::string(own->extension);
  }
  if (is_dynamic(type.identifier)) return type.identifier.substr(kDynamicPrefix.size());
  if (is_mime_type(type.identifier)) return extension_for_mime_type(type.identifier);
  return std::nullopt;
}

}  // namespace glintmere::platform::extension

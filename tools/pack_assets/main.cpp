// pack_assets --from <folder> --to <file.cpp> [--hash-script <name>]... <page>...
//
// Compresses each named page of <folder> into one Brotli stream, keyed "/" + name in the order
// given, indexes the keys with a perfect hash, computes the SHA-256 hash source of every
// --hash-script page for the page policy, gives every HTML page an own (empty) hash-source list,
// and writes it all as the C++ source of glintmere::built_in_pages.
#include "tools/common/file_bytes.hpp"
#include "tools/pack_assets/hash_source_text.hpp"
#include "tools/pack_assets/inline_code_check.hpp"
#include "tools/pack_assets/page_compress.hpp"
#include "tools/pack_assets/page_table_source.hpp"
#include "tools/pack_assets/perfect_index.hpp"

#include <algorithm>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace glintmere::tools;

struct Arguments {
  std::filesystem::path from;
  std::filesystem::path to;
  std::vector<std::string> hash_scripts;
  std::vector<std::string> pages;
};

// Page names become C++ string literals and page keys, so only plain file-name bytes are taken.
bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
  });
}

std::expected<Arguments, std::string> parse_arguments(std::span<char*> argv) {
  Arguments args;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string_view arg = argv[i];
    const bool takes_value = arg == "--from" || arg == "--to" || arg == "--hash-script";
    if (takes_value && i + 1 == argv.size()) return std::unexpected(std::string(arg) + " needs a value");
    if (arg == "--from") {
      args.from = argv[++i];
    } else if (arg == "--to") {
      args.to = argv[++i];
    } else if (arg == "--hash-script") {
      args.hash_scripts.emplace_back(argv[++i]);
    } else if (arg.starts_with("--")) {
      return std::unexpected("unknown option " + std::string(arg));
    } else {
      args.pages.emplace_back(arg);
    }
  }
  if (args.from.empty() || args.to.empty() || args.pages.empty())
    return std::unexpected("usage: pack_assets --from <folder> --to <file.cpp> [--hash-script <name>]... <page>...");
  for (const std::string& name : args.pages)
    if (!is_plain_name(name)) return std::unexpected("not a plain file name: " + name);
  for (const std::string& name : args.hash_scripts)
    if (std::find(args.pages.begin(), args.pages.end(), name) == args.pages.end())
      return std::unexpected("--hash-script names no page: " + name);
  return args;
}

std::expected<PackedPages, std::string> pack(const Arguments& args) {
  PackedPages packed;
  std::vector<std::string> keys;
  for (const std::string& name : args.pages) {
    auto content = read_file_bytes(args.from / name);
    if (!content) return std::unexpected(content.error());
    const std::string key = "/" + name;
    if (name.ends_with(".html")) {
      const std::string_view html(reinterpret_cast<const char*>(content->data()), content->size());
      if (auto checked = check_no_inline_code(html); !checked) return std::unexpected(name + ": " + checked.error());
      packed.own_list_pages.push_back(key);
    }
    if (std::find(args.hash_scripts.begin(), args.hash_scripts.end(), name) != args.hash_scripts.end()) {
      auto source = sha256_hash_source(*content);
      if (!source) return std::unexpected(source.error());
      packed.script_sources.push_back(*source);
    }
    auto stored = compress_page(*content);
    if (!stored) return std::unexpected(name + ": " + stored.error());
    packed.pages.push_back({key, std::move(*stored)});
    keys.push_back(key);
  }
  auto index = build_perfect_index(keys);
  if (!index) return std::unexpected(index.error());
  packed.index = std::move(*index);
  return packed;
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = parse_arguments(std::span(argv, static_cast<std::size_t>(argc)));
  if (!args) {
    std::fprintf(stderr, "pack_assets: %s\n", args.error().c_str());
    return 2;
  }
  const auto packed = pack(*args);
  if (!packed) {
    std::fprintf(stderr, "pack_assets: %s\n", packed.error().c_str());
    return 1;
  }
  if (auto written = write_file_bytes(args->to, page_table_source(*packed)); !written) {
    std::fprintf(stderr, "pack_assets: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}

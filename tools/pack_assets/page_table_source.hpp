#pragma once

#include "tools/pack_assets/perfect_index.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace glintmere::tools {

struct PackedPage {
  std::string key;  // "/" + file name
  std::vector<std::uint8_t> stored;
};

struct PackedPages {
  std::vector<PackedPage> pages;             // table order
  PerfectIndex index;                        // over the keys of `pages`
  std::vector<std::string> script_sources;   // global, kind script
  std::vector<std::string> own_list_pages;   // keys that get a (here empty) list of their own
};

// The C++ source that defines glintmere::built_in_pages. It checks its own index at compile time
// against the program's hash function, so a tool and program that disagree cannot link.
std::string page_table_source(const PackedPages& packed);

}  // namespace glintmere::tools

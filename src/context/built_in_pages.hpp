#pragma once

#include "src/context/asset_table.hpp"

namespace glintmere {

// The three start-page files, compressed, indexed and hashed when the program was built.
extern const AssetTable built_in_pages;

}  // namespace glintmere

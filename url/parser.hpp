#pragma once
// The basic URL parser, writing the URL's serialization and component offsets straight into a
// Url as it goes.
#include <expected>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace glintmere::url::detail {

enum class ParseExtent : std::uint8_t {
  whole,
  // Stop once the host and port are known: what an origin needs. Nothing after them can fail.
  through_authority,
};

// On failure `url` holds an unspecified partial result.
std::expected<void, std::string> run_basic_parser(std::string_view input, const Url* base, Url& url,
                                                  ParseExtent extent = ParseExtent::whole);

}  // namespace glintmere::url::detail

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

// The same with the input prepared (steps 1 and 2 of the basic URL parser: nothing to trim or
// remove, valid UTF-8) and every input through the state machine, which run_basic_parser spares
// URLs already in their serialized form. Tests hold the two to the same results.
std::expected<void, std::string> run_state_machine(std::string_view prepared_input, const Url* base, Url& url,
                                                   ParseExtent extent = ParseExtent::whole);

}  // namespace glintmere::url::detail

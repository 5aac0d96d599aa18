#include "tools/make_icons/icns_container.hpp"

#include <cstddef>

namespace glintmere::tools {
namespace {

constexpr std::size_t header_size = 8;

void append_tag(std::vector<std::uint8_t>& out, std::span<const char, 4> tag) {
  for (const char c : tag) out.push_back(static_cast<std::uint8_t>(c));
}

void append_u32_be(std::vector<std::uint8_t>& out, std::size_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

std::vector<std::uint8_t> icns_container(std::span<const IcnsEntry> entries) {
  std::size_t total = header_size;
  for (const IcnsEntry& e : entries) total += header_size + e.data.size();

  std::vector<std::uint8_t> out;
  out.reserve(total);
  append_tag(out, std::array{'i', 'c', 'n', 's'});
  append_u32_be(out, total);
  for (const IcnsEntry& e : entries) {
    append_tag(out, e.type);
    append_u32_be(out, header_size + e.data.size());
    out.insert(out.end(), e.data.begin(), e.data.end());
  }
  return out;
}

}  // namespace glintmere::tools

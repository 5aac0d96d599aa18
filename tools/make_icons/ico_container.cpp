#include "tools/make_icons/ico_container.hpp"

#include <cstddef>

namespace glintmere::tools {
namespace {

constexpr std::size_t directory_size = 6;
constexpr std::size_t entry_size = 16;

void append_u16_le(std::vector<std::uint8_t>& out, std::size_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void append_u32_le(std::vector<std::uint8_t>& out, std::size_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> ico_container(std::span<const IcoEntry> entries) {
  if (entries.empty() || entries.size() > 0xFFFF) return std::unexpected("an icon file holds 1 to 65535 images");
  for (const IcoEntry& e : entries)
    if (e.side < 1 || e.side > 256) return std::unexpected("icon images are 1 to 256 pixels wide");

  std::vector<std::uint8_t> out;
  append_u16_le(out, 0);  // reserved
  append_u16_le(out, 1);  // type: icon (2 would be cursor)
  append_u16_le(out, entries.size());
  std::size_t offset = directory_size + entry_size * entries.size();
  for (const IcoEntry& e : entries) {
    // A width or height of 256 does not fit the byte and is written as 0.
    const auto side = static_cast<std::uint8_t>(e.side == 256 ? 0 : e.side);
    out.push_back(side);  // width
    out.push_back(side);  // height
    out.push_back(0);     // palette size: none
    out.push_back(0);     // reserved
    append_u16_le(out, 1);   // colour planes
    append_u16_le(out, 32);  // bits per pixel
    append_u32_le(out, e.png.size());
    append_u32_le(out, offset);
    offset += e.png.size();
  }
  for (const IcoEntry& e : entries) out.insert(out.end(), e.png.begin(), e.png.end());
  return out;
}

}  // namespace glintmere::tools

#include "tools/make_icons/icon_set.hpp"

#include "tools/common/file_bytes.hpp"
#include "tools/make_icons/icns_container.hpp"
#include "tools/make_icons/ico_container.hpp"
#include "tools/make_icons/icon_drawing.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

namespace glintmere::tools {
namespace {

struct IcnsSize {
  std::array<char, 4> type;
  int side;
};

// PNG element types of the icon family; the @2x types carry the doubled pixel size.
constexpr IcnsSize icns_sizes[] = {
    {{'i', 'c', 'p', '4'}, 16},  {{'i', 'c', '1', '1'}, 32},  {{'i', 'c', 'p', '5'}, 32},
    {{'i', 'c', '1', '2'}, 64},  {{'i', 'c', 'p', '6'}, 64},  {{'i', 'c', '0', '7'}, 128},
    {{'i', 'c', '0', '8'}, 256}, {{'i', 'c', '1', '3'}, 256}, {{'i', 'c', '0', '9'}, 512},
    {{'i', 'c', '1', '4'}, 512}, {{'i', 'c', '1', '0'}, 1024},
};
constexpr int ico_sides[] = {16, 32, 48, 256};

// Each side is drawn once, however many files carry it.
class Drawings {
 public:
  std::expected<std::vector<std::uint8_t>, std::string> png(int side) {
    if (auto found = cache_.find(side); found != cache_.end()) return found->second;
    auto drawn = icon_png(side);
    if (drawn) cache_.emplace(side, *drawn);
    return drawn;
  }

 private:
  std::map<int, std::vector<std::uint8_t>> cache_;
};

std::expected<void, std::string> write_if_changed(const std::filesystem::path& path,
                                                  const std::vector<std::uint8_t>& bytes) {
  if (auto existing = read_file_bytes(path); existing && *existing == bytes) return {};
  return write_file_bytes(path, bytes);
}

}  // namespace

std::expected<void, std::string> write_icon_set(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected("cannot create " + folder.string() + ": " + error.message());

  Drawings drawings;
  const std::pair<const char*, int> pngs[] = {{"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}};
  for (const auto& [name, side] : pngs) {
    auto png = drawings.png(side);
    if (!png) return std::unexpected(png.error());
    if (auto written = write_if_changed(folder / name, *png); !written) return written;
  }

  std::vector<IcnsEntry> icns;
  for (const IcnsSize& size : icns_sizes) {
    auto png = drawings.png(size.side);
    if (!png) return std::unexpected(png.error());
    icns.push_back({size.type, std::move(*png)});
  }
  if (auto written = write_if_changed(folder / "icon.icns", icns_container(icns)); !written) return written;

  std::vector<IcoEntry> ico;
  for (const int side : ico_sides) {
    auto png = drawings.png(side);
    if (!png) return std::unexpected(png.error());
    ico.push_back({side, std::move(*png)});
  }
  auto ico_bytes = ico_container(ico);
  if (!ico_bytes) return std::unexpected(ico_bytes.error());
  if (auto written = write_if_changed(folder / "icon.ico", *ico_bytes); !written) return written;

  std::filesystem::create_directories(folder / "looks", error);
  if (error) return std::unexpected("cannot create " + (folder / "looks").string() + ": " + error.message());
  for (const Look& look : looks()) {
    auto png = look_png(look, look_side);
    if (!png) return std::unexpected(png.error());
    if (auto written = write_if_changed(folder / "looks" / (look_name(look) + ".png"), *png); !written) return written;
  }
  return {};
}

}  // namespace glintmere::tools

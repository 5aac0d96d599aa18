// The Dock-tile plug-in's reading of appearance.json on arbitrary bytes: it never crashes, and what
// it chooses is always a look of its tables other than the default.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "docktile/chosen_look.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace glintmere::docktile;
  const auto look = chosen_look(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!look) return 0;
  for (const auto icon : kIcons)
    for (const auto style : kStyles)
      if (*look == std::string(icon) + "-" + std::string(style)) {
        if (icon == kIcons[0] && style == kStyles[0]) std::abort();  // the default is no look
        return 0;
      }
  std::abort();
}

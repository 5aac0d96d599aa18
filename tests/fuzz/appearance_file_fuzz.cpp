// The reader of appearance.json on arbitrary text: it never crashes, a refusal says why, and a look
// it accepts, written back in the file's own layout, reads back to the same look.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "src/appearance/appearance_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto look = glintmere::read_appearance_file(text);
  if (!look) {
    if (look.error().empty()) std::abort();
    return 0;
  }
  const std::string written = glintmere::appearance_file_text(*look);
  const auto again = glintmere::read_appearance_file(written);
  if (!again || *again != *look) {
    std::fprintf(stderr, "written look reads back differently: \"%s\"\n", written.c_str());
    std::abort();
  }
  // What start-up keeps is always a look of the tables.
  const auto kept = glintmere::sanitize_appearance(*look);
  if (!glintmere::in_table(glintmere::kAppIcons, kept.icon) || !glintmere::in_table(glintmere::kIconStyles, kept.icon_style) ||
      !glintmere::in_table(glintmere::kTransparencies, kept.transparency))
    std::abort();
  return 0;
}

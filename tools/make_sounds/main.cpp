// make_sounds <folder>: writes the notification sounds glintmere-new-mail.wav and
// glintmere-reminder.wav into <folder>. Run by the build; the files go into the bundle's Resources.
#include <cstdio>
#include <filesystem>

#include "tools/common/file_bytes.hpp"
#include "tools/make_sounds/chime.hpp"

int main(int argc, char** argv) {
  using namespace glintmere::tools;
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sounds <folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const struct {
    const char* name;
    Chime chime;
  } sounds[] = {{"glintmere-new-mail.wav", new_mail_chime()}, {"glintmere-reminder.wav", reminder_chime()}};
  for (const auto& sound : sounds) {
    auto written = write_file_bytes(folder / sound.name, wav_file(render_chime(sound.chime)));
    if (!written) {
      std::fprintf(stderr, "make_sounds: %s\n", written.error().c_str());
      return 1;
    }
  }
  return 0;
}

#pragma once
// The sounds a new-mail notification may play, by the words the page names them with, and the files
// among the application bundle's resources that hold them.
#include <array>
#include <string_view>

namespace glintmere {

enum class MailSound { NewMail, Reminder };

// Indexed by MailSound.
inline constexpr std::array<std::string_view, 2> kMailSoundWords = {"new-mail", "reminder"};
inline constexpr std::array<std::string_view, 2> kMailSoundResources = {"glintmere-new-mail.wav",
                                                                        "glintmere-reminder.wav"};

inline std::string_view sound_resource_name(MailSound sound) {
  return kMailSoundResources[static_cast<std::size_t>(sound)];
}

}  // namespace glintmere

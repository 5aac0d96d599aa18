#pragma once
// The sounds a new-mail notification may play, by the words the page names them with.
#include <array>
#include <string_view>

namespace glintmere {

enum class MailSound { NewMail, Reminder };

// Indexed by MailSound.
inline constexpr std::array<std::string_view, 2> kMailSoundWords = {"new-mail", "reminder"};

}  // namespace glintmere

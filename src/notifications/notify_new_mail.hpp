#pragma once
// The two page commands that post new-mail notifications and tell whether their sounds can be used.
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "shell/app.hpp"
#include "shell/runtime/oneshot.hpp"
#include "src/notifications/mail_sound.hpp"
#include "src/notifications/notification_target.hpp"

namespace glintmere {

inline constexpr std::size_t kMaxTitleChars = 120;
inline constexpr std::size_t kMaxBodyChars = 400;

// notify_new_mail, its arguments read: cuts the title and body, keeps the code only when it passes
// the code rule, and posts the notification through the notification centre, or, outside the
// application bundle (`Available` false or not registered), shows title and body through the shell's
// notification facility. Succeeds when the centre accepted the notification (always, for the
// facility); otherwise the centre's error, or "channel closed" when it never answered.
asio::awaitable<std::expected<void, std::string>> notify_new_mail(shell::AppHandle app, std::string title,
                                                                  std::string body,
                                                                  std::optional<NotificationTarget> target,
                                                                  std::optional<MailSound> sound,
                                                                  std::optional<std::string> code);

// notification_sounds: true when `Available` is registered and true and the new-mail sound is among
// the bundle's resources.
bool notification_sounds(const shell::AppHandle& app);

// Where the centre's answer to one notify_new_mail goes; its completion owns it.
struct NotificationAddedSlot {
  std::mutex lock;
  std::optional<runtime::Sender<std::optional<std::string>>> sender;
};

// The centre's completion, on the centre's thread: sends the error's text (or none) once; a second
// call finds the slot empty. When the command is no longer waiting it writes "[glintmere]
// notification caller disconnected".
void notification_added(NotificationAddedSlot& slot, std::optional<std::string> error);

}  // namespace glintmere

#pragma once
// Whether Glintmere is the system's email application, and making it so.
#include <mutex>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "platform/mail_app_system.hpp"
#include "shell/app.hpp"
#include "shell/ipc.hpp"
#include "shell/runtime/oneshot.hpp"

namespace glintmere {

// True when the application that opens "mailto:" links is this bundle (identifiers compared
// exactly), false when it is another or none; none when this program has no bundle identifier.
// Blocks on the system: call it on the blocking pool.
std::optional<bool> is_default_mail_app(const platform::MailAppSystem& system);

// The default_mail_app command: JSON true, false, or null (unknown, or the query failed).
asio::awaitable<shell::Reply> default_mail_app(shell::AppHandle app, platform::MailAppSystem system);

// The make_default_mail_app command: asks the system to make this bundle the mail application and
// answers "done" when a fresh query then finds it so, "kept" when not, or the error.
asio::awaitable<shell::Reply> make_default_mail_app(shell::AppHandle app, platform::MailAppSystem system);

// Where the system's answer to a set-default request goes; the completion callback owns it.
struct DefaultAppSlot {
  std::mutex lock;
  std::optional<runtime::Sender<std::string>> sender;
};

// The completion of a set-default request, on whatever thread the system calls it: sends the
// error's text, or "no error", once; a second call finds the slot empty and changes nothing.
void default_app_set(DefaultAppSlot& slot, std::optional<std::string> error);

}  // namespace glintmere

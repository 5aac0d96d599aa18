#include "src/mail_links/default_mail_app.hpp"

#include <memory>
#include <utility>

#include "shell/runtime/spawn_blocking.hpp"
#include "src/commands/command_reply.hpp"
#include "url/url.hpp"

namespace glintmere {
namespace {

constexpr char kNoError[] = "no error";

// The first release with the call that sets the default application for a scheme.
constexpr platform::OsVersion kSetDefaultRelease{12, 0, 0};

// is_default_mail_app on the blocking pool; a query that throws counts as no answer.
asio::awaitable<std::optional<bool>> query_on_blocking_pool(shell::AppHandle app, platform::MailAppSystem system) {
  try {
    co_return co_await runtime::spawn_blocking(app.runtime(), &is_default_mail_app, std::move(system));
  } catch (...) {
    co_return std::nullopt;
  }
}

}  // namespace

std::optional<bool> is_default_mail_app(const platform::MailAppSystem& system) {
  std::optional<std::string> own = system.bundle_identifier();
  if (!own) return std::nullopt;
  auto link = url::parse("mailto:");
  if (!link) return std::nullopt;
  std::optional<std::string> handler = system.application_for_url(link->href());
  if (!handler) return false;
  return *handler == *own;
}

asio::awaitable<shell::Reply> default_mail_app(shell::AppHandle app, platform::MailAppSystem system) {
  std::optional<bool> answer = co_await query_on_blocking_pool(std::move(app), std::move(system));
  if (!answer) co_return null_reply();
  co_return shell::JsonReply{*answer ? "true" : "false"};
}

asio::awaitable<shell::Reply> make_default_mail_app(shell::AppHandle app, platform::MailAppSystem system) {
  auto [sender, receiver] = runtime::oneshot<std::string>();
  auto slot = std::make_shared<DefaultAppSlot>();
  slot->sender.emplace(std::move(sender));

  if (!system.os_at_least(kSetDefaultRelease))
    co_return error_reply("Making Glintmere the email app needs macOS 12 or later");
  std::optional<std::filesystem::path> bundle;
  if (system.bundle_identifier()) bundle = system.bundle_path();
  if (!bundle) co_return error_reply("Glintmere is not running from its app bundle");

  platform::SetDefaultCompletion completion = [slot = std::move(slot)](std::optional<std::string> error) {
    default_app_set(*slot, std::move(error));
  };
  system.set_default_for_scheme(*bundle, "mailto", completion);
  // From here the system alone holds the callback: if it lets go without calling, the channel
  // closes empty.
  completion = nullptr;

  std::optional<std::string> message = co_await receiver.recv();
  if (!message) co_return error_reply("macOS gave no answer");
  if (*message != kNoError) co_return error_reply(std::move(*message));
  std::optional<bool> now_default = co_await query_on_blocking_pool(std::move(app), std::move(system));
  co_return shell::JsonReply{now_default.value_or(false) ? "\"done\"" : "\"kept\""};
}

void default_app_set(DefaultAppSlot& slot, std::optional<std::string> error) {
  std::string message = error ? std::move(*error) : std::string(kNoError);
  std::lock_guard lock(slot.lock);
  std::optional<runtime::Sender<std::string>> sender = std::exchange(slot.sender, std::nullopt);
  // A receiver that has gone away drops the message; so does a second call, which finds no sender.
  if (sender) sender->send(std::move(message));
}

}  // namespace glintmere

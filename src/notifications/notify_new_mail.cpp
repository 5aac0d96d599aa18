#include "src/notifications/notify_new_mail.hpp"

#include <utility>

#include "platform/uuid.hpp"
#include "shell/runtime/failure_line.hpp"
#include "src/main/truncate_chars.hpp"
#include "src/notifications/available.hpp"
#include "src/notifications/code_rule.hpp"
#include "src/notifications/notification_keys.hpp"
#include "src/notifications/notification_services.hpp"

namespace glintmere {
namespace {

bool centre_available(const shell::AppHandle& app) {
  const Available* available = app.try_state<Available>();
  return available != nullptr && available->value;
}

}  // namespace

asio::awaitable<std::expected<void, std::string>> notify_new_mail(shell::AppHandle app, std::string title,
                                                                  std::string body,
                                                                  std::optional<NotificationTarget> target,
                                                                  std::optional<MailSound> sound,
                                                                  std::optional<std::string> code) {
  title = truncate_chars(title, kMaxTitleChars);
  body = truncate_chars(body, kMaxBodyChars);
  code = usable_code(std::move(code));
  const NotificationServices* services = notification_services(app);

  if (!centre_available(app)) {
    // Whatever the facility makes of it, the page has done its part.
    if (services != nullptr && services->show_notification)
      services->show_notification(std::move(title), std::move(body));
    co_return std::expected<void, std::string>{};
  }
  if (services == nullptr || !services->center) co_return std::unexpected("no notification centre");

  platform::NotificationContent content;
  content.title = std::move(title);
  content.body = std::move(body);
  // A sound the bundle lacks gives a silent notification, not some other sound.
  if (sound && sound_resource_exists(*services, *sound)) content.sound = std::string(sound_resource_name(*sound));
  if (target) content.user_info.emplace(kTargetKey, encode_target(*target));
  if (code) {
    content.user_info.emplace(kCodeKey, *code);
    content.category_identifier = kCodeCategory;
  }
  platform::NotificationRequest request{platform::new_uuid_string(), std::move(content)};

  auto [sender, receiver] = runtime::oneshot<std::optional<std::string>>();
  auto slot = std::make_shared<NotificationAddedSlot>();
  slot->sender.emplace(std::move(sender));
  // From here the centre alone holds the slot: if it lets the completion go uncalled, the channel
  // closes empty.
  services->center().add(std::move(request), [slot = std::move(slot)](std::optional<std::string> error) {
    notification_added(*slot, std::move(error));
  });

  std::optional<std::optional<std::string>> answer = co_await receiver.recv();
  if (!answer) co_return std::unexpected("channel closed");
  if (*answer) co_return std::unexpected(std::move(**answer));
  co_return std::expected<void, std::string>{};
}

bool notification_sounds(const shell::AppHandle& app) {
  const NotificationServices* services = notification_services(app);
  return centre_available(app) && services != nullptr && sound_resource_exists(*services, MailSound::NewMail);
}

void notification_added(NotificationAddedSlot& slot, std::optional<std::string> error) {
  std::optional<runtime::Sender<std::optional<std::string>>> sender;
  {
    std::lock_guard guard(slot.lock);
    sender = std::exchange(slot.sender, std::nullopt);
  }
  if (!sender) return;
  const bool waiting = sender->receiver_alive();
  sender->send(std::move(error));
  if (!waiting) runtime::write_line_to_stderr("[glintmere] notification caller disconnected");
}

}  // namespace glintmere

#include "src/notifications/notification_setup.hpp"

#include <algorithm>
#include <memory>

#include "shell/runtime/failure_line.hpp"
#include "src/notifications/available.hpp"
#include "src/notifications/mail_notification_delegate.hpp"
#include "src/notifications/notification_keys.hpp"
#include "src/notifications/notification_services.hpp"

namespace glintmere {
namespace {

// The application's one delegate, held for the run.
struct DelegateSlot {
  std::shared_ptr<MailNotificationDelegate> delegate;
};

bool is_app_bundle_path(const std::string& path) { return path.size() >= 4 && path.ends_with(".app"); }

}  // namespace

platform::NotificationCategory code_category() {
  // The title is made once and reused.
  static const std::string title(kCopyCodeTitle);
  return platform::NotificationCategory{std::string(kCodeCategory), {{std::string(kCopyCodeAction), title}}};
}

void add_code_category(platform::NotificationCenter& center, std::vector<platform::NotificationCategory> categories,
                       platform::NotificationCategory ours) {
  // A set of categories: one of the same identifier gives way, the others stay.
  std::erase_if(categories, [&](const auto& category) { return category.identifier == ours.identifier; });
  categories.push_back(std::move(ours));
  center.set_categories(std::move(categories));
}

void authorization_done(bool granted, std::optional<std::string> error) {
  if (error) {
    runtime::write_line_to_stderr("[glintmere] notification authorization: " + *error);
  } else if (!granted) {
    runtime::write_line_to_stderr("[glintmere] notification authorization denied");
  }
}

void setup_notifications(const shell::AppHandle& app) {
  const NotificationServices* services = notification_services(app);
  const std::optional<std::string> identifier =
      services != nullptr && services->bundle_identifier ? services->bundle_identifier() : std::nullopt;
  if (!identifier) {
    app.state().manage<Available>(Available{false});
    return;
  }
  const auto path = services->bundle_path ? services->bundle_path() : std::nullopt;
  const bool available = path && is_app_bundle_path(path->string()) && services->center;
  app.state().manage<Available>(Available{available});
  if (!available) return;

  app.state().manage<DelegateSlot>();
  DelegateSlot& slot = *app.try_state<DelegateSlot>();
  if (!slot.delegate) slot.delegate = new_mail_notification_delegate(app, *services);

  platform::NotificationCenter& center = services->center();
  center.set_delegate(slot.delegate);
  // Frontmost means window "main" has the focus; asked on the centre's thread, so the application
  // is held weakly there too.
  center.set_frontmost_probe([weak = shell::WeakAppHandle(app)] {
    auto held = weak.lock();
    if (!held) return false;
    auto window = held->get_window("main");
    return window && window->is_focused().value_or(false);
  });
  center.get_categories([&center, ours = code_category()](std::vector<platform::NotificationCategory> categories) {
    add_code_category(center, std::move(categories), ours);
  });
  center.request_authorization(platform::kAuthorizeBadge | platform::kAuthorizeSound | platform::kAuthorizeAlert,
                               authorization_done);
}

}  // namespace glintmere

#include "src/notifications/mail_notification_delegate.hpp"

#include <utility>

#include "shell/runtime/failure_line.hpp"
#include "src/main/origin.hpp"
#include "src/main/show_app.hpp"
#include "src/notifications/notification_keys.hpp"
#include "src/quit/advance_quit.hpp"
#include "url/url.hpp"

namespace glintmere {
namespace {

void write_line(std::string_view prefix, std::string_view error) {
  runtime::write_line_to_stderr(std::string(prefix) + std::string(error));
}

// Runs `work` on the main thread through the shell; the error when the application or its loop is gone.
std::expected<void, std::string> post(const shell::WeakAppHandle& weak, std::function<void(const shell::AppHandle&)> work) {
  auto app = weak.lock();
  if (!app) return std::unexpected("the application has ended");
  return app->run_on_main_thread([app = *app, work = std::move(work)] { work(app); });
}

}  // namespace

MailNotificationDelegate::MailNotificationDelegate(const shell::AppHandle& app, NotificationServices services)
    : app_(app), services_(std::move(services)) {}

void MailNotificationDelegate::will_present(const platform::NotificationRequest&,
                                            std::function<void(unsigned)> completion) {
  completion(platform::kPresentList | platform::kPresentBanner);
}

void MailNotificationDelegate::did_receive(const platform::NotificationResponse& response,
                                           std::function<void()> completion) {
  const auto& info = response.request.content.user_info;
  if (response.action_identifier == platform::kDefaultActionIdentifier) {
    std::optional<NotificationTarget> target;
    if (auto saved = info.find(std::string(kTargetKey)); saved != info.end()) {
      auto read = read_saved_target(saved->second);
      if (read) {
        target = std::move(*read);
      } else {
        write_line("[glintmere] invalid saved notification target: ", read.error());
      }
    }
    auto posted = post(app_, [target = std::move(target), token = response.activation_token](
                                 const shell::AppHandle& app) { open_notification_mail(app, target, token); });
    if (!posted) write_line("[glintmere] activate notification: ", posted.error());
  } else if (response.action_identifier == kCopyCodeAction) {
    if (auto code = info.find(std::string(kCodeKey)); code != info.end()) {
      auto posted = post(app_, [services = services_, code = code->second](const shell::AppHandle&) {
        copy_notification_code(services, code);
      });
      if (!posted) write_line("[glintmere] copy notification code: ", posted.error());
    }
  }
  completion();
}

std::shared_ptr<MailNotificationDelegate> new_mail_notification_delegate(const shell::AppHandle& app,
                                                                         const NotificationServices& services) {
  return std::make_shared<MailNotificationDelegate>(app, services);
}

void open_notification_mail(const shell::AppHandle& app, std::optional<NotificationTarget> target,
                            std::optional<std::string> activation_token) {
  if (!not_quitting(app.state())) return;
  if (activation_token) app.use_activation_token(std::move(*activation_token));
  show_app(app);
  if (!target) return;
  auto window = app.get_window("main");
  if (!window) return;
  auto shown = window->url();
  if (!shown) return write_line("[glintmere] notification window URL: ", shown.error());
  auto page = url::parse(*shown);
  if (!page) return write_line("[glintmere] notification window URL: ", page.error());
  const Origin* origin = app.try_state<Origin>();
  if (origin == nullptr || page->origin() != origin->url.origin()) return;
  // The target's JSON is an object literal as it stands.
  auto dispatched = window->eval("window.dispatchEvent(new CustomEvent('glintmere:open-mail', { detail: " +
                                 encode_target(*target) + " }));");
  if (!dispatched) write_line("[glintmere] open notification mail: ", dispatched.error());
}

void copy_notification_code(const NotificationServices& services, const std::string& code) {
  if (!services.set_pasteboard_string || !services.set_pasteboard_string(code))
    runtime::write_line_to_stderr("[glintmere] the pasteboard refused the notification code");
}

}  // namespace glintmere

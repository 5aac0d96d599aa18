#pragma once
// What happens when a person answers a notification: a click brings the program forward and opens
// the mail in the page; "Copy code" puts the notification's code on the pasteboard.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/notifications/notification_center.hpp"
#include "shell/app.hpp"
#include "src/notifications/notification_services.hpp"
#include "src/notifications/notification_target.hpp"

namespace glintmere {

// The notification centre's delegate. Exactly one is made, by the notification set-up step on the
// main thread, and held for the run (the centre itself keeps only a weak reference). Its methods run
// on the centre's thread: they do no window, web-view or pasteboard work there but post it to the
// main thread through the shell.
class MailNotificationDelegate final : public platform::NotificationDelegate {
 public:
  // The application handle is weak: the delegate is held by the application's own state, so a strong
  // one would keep the application alive for ever.
  MailNotificationDelegate(const shell::AppHandle& app, NotificationServices services);

  // A notification arriving while the program is frontmost is listed and shown as a banner, without
  // sound or badge.
  void will_present(const platform::NotificationRequest& request, std::function<void(unsigned)> completion) override;

  // A click on the notification posts open_notification_mail with its saved target (an invalid one is
  // written to standard error and left out); "copy-code" posts copy_notification_code with its code;
  // any other action does nothing. The completion is called last, once.
  void did_receive(const platform::NotificationResponse& response, std::function<void()> completion) override;

 private:
  shell::WeakAppHandle app_;
  NotificationServices services_;
};

// The delegate, holding the application handle and the services.
std::shared_ptr<MailNotificationDelegate> new_mail_notification_delegate(const shell::AppHandle& app,
                                                                         const NotificationServices& services);

// Main thread. Nothing while a quit is under way. Otherwise hands the shell the click's activation
// token (if any), brings the program forward, and, when there is a target and window "main" shows a
// page of the hosted web app's origin, dispatches "glintmere:open-mail" there with the target's JSON
// as detail.
void open_notification_mail(const shell::AppHandle& app, std::optional<NotificationTarget> target,
                            std::optional<std::string> activation_token);

// Main thread. Puts `code` on the general pasteboard as its only item.
void copy_notification_code(const NotificationServices& services, const std::string& code);

}  // namespace glintmere

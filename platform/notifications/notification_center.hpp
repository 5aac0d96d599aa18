#pragma once
// The notification centre: notifications with actions and sounds, the answers that come back when a
// person clicks one, and the delegate the program hands those answers to. The program's logic sees
// only this interface; the centre of this platform (bus_notification_center.hpp) speaks
// org.freedesktop.Notifications, and tests give the logic a recording double.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glintmere::platform {

// How a notification is presented while the program is frontmost; the delegate answers with a set of
// these. Without alert, banner and list it is not shown at all.
enum PresentationOption : unsigned {
  kPresentBadge = 1u << 0,
  kPresentSound = 1u << 1,
  kPresentAlert = 1u << 2,
  kPresentList = 1u << 3,
  kPresentBanner = 1u << 4,
};

// What the program asks leave for.
enum AuthorizationOption : unsigned {
  kAuthorizeBadge = 1u << 0,
  kAuthorizeSound = 1u << 1,
  kAuthorizeAlert = 1u << 2,
};

// The action of a click on the notification itself.
inline constexpr std::string_view kDefaultActionIdentifier = "default";

struct NotificationAction {
  std::string identifier;
  std::string title;
  bool operator==(const NotificationAction&) const = default;
};

// A set of actions that notifications name by the category's identifier.
struct NotificationCategory {
  std::string identifier;
  std::vector<NotificationAction> actions;
  bool operator==(const NotificationCategory&) const = default;
};

struct NotificationContent {
  std::string title;
  std::string body;
  // A sound file among the program's resources, by its file name ("glintmere-new-mail.wav"); none
  // is a silent notification.
  std::optional<std::string> sound;
  // The category whose actions the notification offers; empty for none.
  std::string category_identifier;
  // Kept by the centre with the notification and handed back with a click on it.
  std::map<std::string, std::string> user_info;
  bool operator==(const NotificationContent&) const = default;
};

struct NotificationRequest {
  std::string identifier;
  NotificationContent content;
  bool operator==(const NotificationRequest&) const = default;
};

// A person's answer to a notification: the action picked, and the notification as it was posted.
struct NotificationResponse {
  std::string action_identifier;
  NotificationRequest request;
  // The desktop's leave to take the focus for this click, when the notification server gave one.
  std::optional<std::string> activation_token;
};

// Receives what the centre reports. Its methods run on the centre's own thread, never the main
// thread; each calls its completion once.
class NotificationDelegate {
 public:
  virtual ~NotificationDelegate() = default;
  // A notification is about to be shown while the program is frontmost: answer how.
  virtual void will_present(const NotificationRequest& request, std::function<void(unsigned options)> completion) = 0;
  // A person picked an action of a notification (or clicked it: kDefaultActionIdentifier).
  virtual void did_receive(const NotificationResponse& response, std::function<void()> completion) = 0;
};

// Called once: with an error's description, or none when the request was accepted.
using AddCompletion = std::function<void(std::optional<std::string> error)>;
// Called once: leave granted or not, and the error that kept it from being asked, if any.
using AuthorizationCompletion = std::function<void(bool granted, std::optional<std::string> error)>;
using CategoriesCompletion = std::function<void(std::vector<NotificationCategory> categories)>;

// Every method may be called from any thread and returns at once; completions run on the centre's
// thread. A completion that the centre can no longer call (it is being destroyed) is dropped uncalled.
class NotificationCenter {
 public:
  virtual ~NotificationCenter() = default;

  // The centre does not keep the delegate alive.
  virtual void set_delegate(std::weak_ptr<NotificationDelegate> delegate) = 0;
  // Tells whether the program is frontmost when a notification is posted; called on the centre's
  // thread. Without one the program never counts as frontmost.
  virtual void set_frontmost_probe(std::function<bool()> probe) = 0;

  virtual void get_categories(CategoriesCompletion completion) = 0;
  virtual void set_categories(std::vector<NotificationCategory> categories) = 0;

  // `options`: AuthorizationOption bits.
  virtual void request_authorization(unsigned options, AuthorizationCompletion completion) = 0;

  // Posts `request` for showing at once.
  virtual void add(NotificationRequest request, AddCompletion completion) = 0;
};

// The centre of this process, made on first ask and kept for the rest of the run.
NotificationCenter& current_notification_center();

}  // namespace glintmere::platform

#include "platform/notifications/bus_notification_center.hpp"

#include <gio/gio.h>
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/notifications/notification_text.hpp"

namespace glintmere::platform {
namespace {

constexpr char kServerName[] = "org.freedesktop.Notifications";
constexpr char kServerPath[] = "/org/freedesktop/Notifications";
constexpr char kServerInterface[] = "org.freedesktop.Notifications";
// Servers may show the default action's label nowhere; where they do, this is what a click does.
constexpr char kDefaultActionLabel[] = "Open";
// How long the server may take to say what it can do; past it, the notification goes out as to a
// server that did not say.
constexpr int kCapabilitiesTimeoutMs = 5000;

constexpr unsigned kShown = kPresentAlert | kPresentBanner | kPresentList;
constexpr unsigned kEverything = kShown | kPresentSound | kPresentBadge;

// The error's text for people: a remote error loses its "GDBus.Error:<name>: " prefix. Frees `error`.
std::string take_message(GError* error) {
  if (error == nullptr) return "unknown error";
  g_dbus_error_strip_remote_error(error);
  std::string text = error->message != nullptr ? error->message : "unknown error";
  g_error_free(error);
  return text;
}

// A job for the centre's thread, run through g_main_context_invoke_full; freed whether or not it ran.
using Job = std::function<void()>;
gboolean run_job(gpointer data) {
  (*static_cast<Job*>(data))();
  return G_SOURCE_REMOVE;
}
void free_job(gpointer data) { delete static_cast<Job*>(data); }

}  // namespace

struct BusNotificationCenter::Inner {
  BusCenterSettings settings;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;

  // The centre's thread only, from here to `posted`.
  GDBusConnection* connection = nullptr;
  guint signal_subscription = 0;
  guint name_watch = 0;

  // What the current server can do, once asked, and the unique bus name of the server that said so.
  struct Capabilities {
    std::string server;
    std::vector<std::string> names;
    bool has(std::string_view name) const { return std::ranges::find(names, name) != names.end(); }
  };
  std::optional<Capabilities> capabilities;
  // A server that did not say is taken to read markup: escaped, a tag shows as text at worst, while
  // markup obeyed could dress page text up as the program's own (links, pictures, emphasis).
  static bool reads_markup(const Capabilities* known) { return known == nullptr || known->has("body-markup"); }
  // The unique name that holds the server's well-known name, as the name watch last reported it (""
  // for none); unset until the watch has reported.
  std::optional<std::string> server_owner;
  // Called with the current server's capabilities, or none when it did not say.
  using CapabilitiesUse = std::move_only_function<void(const Capabilities* known)>;
  // Everything that waits for the answer to the question in flight (there is one at a time).
  std::vector<CapabilitiesUse> awaiting_capabilities;

  struct Posted {
    NotificationRequest request;
    std::optional<std::string> activation_token;
    std::uint64_t sequence = 0;
  };
  // By the unique bus name of the server that gave the id, and the id.
  std::map<std::pair<std::string, std::uint32_t>, Posted> posted;
  std::uint64_t next_sequence = 0;

  // Any thread, under `lock`.
  std::mutex lock;
  std::weak_ptr<NotificationDelegate> delegate;
  std::function<bool()> frontmost;
  std::vector<NotificationCategory> categories;

  void run(Job job) {
    g_main_context_invoke_full(context, G_PRIORITY_DEFAULT, run_job, new Job(std::move(job)), free_job);
  }

  // The connection, made on first use; none and the reason when there is no bus.
  GDBusConnection* connect(std::string& error);

  void post(NotificationRequest request, AddCompletion completion);
  void post_presented(NotificationRequest request, unsigned options, AddCompletion completion);
  void send_notify(NotificationRequest request, unsigned options, const Capabilities* known,
                   AddCompletion completion);
  void send_plain(const std::string& title, const std::string& body, const Capabilities* known,
                  AddCompletion completion);

  // Calls `use` with the current server's capabilities, asking the server first when they are not
  // known: once per server, and again after a question that got no answer.
  void with_capabilities(CapabilitiesUse use);
  void ask_capabilities();
  void capabilities_answered(std::optional<Capabilities> answer);
  void keep(std::string server, std::uint32_t id, NotificationRequest request);

  void action_invoked(const std::string& sender, std::uint32_t id, std::string action);
  void server_changed(const char* owner);

  static void on_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* member,
                        GVariant* parameters, gpointer data);
  static void on_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
    static_cast<Inner*>(data)->server_changed(owner);
  }
  static void on_vanished(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<Inner*>(data)->server_changed(nullptr);
  }
};

GDBusConnection* BusNotificationCenter::Inner::connect(std::string& error) {
  if (connection != nullptr) return connection;
  GError* failure = nullptr;
  if (settings.bus_address.empty()) {
    connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  } else {
    connection = g_dbus_connection_new_for_address_sync(
        settings.bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &failure);
  }
  if (connection == nullptr) {
    error = take_message(failure);
    return nullptr;
  }
  // The match rule names the server's well-known name, so the bus sends only its signals; on_signal
  // still checks each one against the name that gave the notification its id.
  signal_subscription =
      g_dbus_connection_signal_subscribe(connection, kServerName, kServerInterface, nullptr, kServerPath, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
  name_watch = g_bus_watch_name_on_connection(connection, kServerName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_appeared,
                                              on_vanished, this, nullptr);
  return connection;
}

void BusNotificationCenter::Inner::server_changed(const char* owner) {
  const std::string now = owner != nullptr ? owner : "";
  server_owner = now;
  // Capabilities and ids belong to the server that gave them: another server (or none) makes them
  // meaningless.
  if (capabilities && capabilities->server != now) capabilities.reset();
  std::erase_if(posted, [&](const auto& entry) { return entry.first.first != now; });
}

void BusNotificationCenter::Inner::with_capabilities(CapabilitiesUse use) {
  if (capabilities) return use(&*capabilities);
  awaiting_capabilities.push_back(std::move(use));
  if (awaiting_capabilities.size() == 1) ask_capabilities();
}

void BusNotificationCenter::Inner::ask_capabilities() {
  GDBusMessage* message = g_dbus_message_new_method_call(kServerName, kServerPath, kServerInterface, "GetCapabilities");
  // The reply's sender says which server answered.
  g_dbus_connection_send_message_with_reply(
      connection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, kCapabilitiesTimeoutMs, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GDBusMessage* reply =
            g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(source), result, &error);
        std::optional<Capabilities> answer;
        if (reply != nullptr && !g_dbus_message_to_gerror(reply, &error)) {
          GVariant* body = g_dbus_message_get_body(reply);
          const char* sender = g_dbus_message_get_sender(reply);
          if (body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE("(as)"))) {
            answer.emplace();
            answer->server = sender != nullptr ? sender : "";
            GVariantIter* names = nullptr;
            g_variant_get(body, "(as)", &names);
            const gchar* name = nullptr;
            while (g_variant_iter_next(names, "&s", &name)) answer->names.emplace_back(name);
            g_variant_iter_free(names);
          }
        }
        if (error != nullptr) g_error_free(error);
        if (reply != nullptr) g_object_unref(reply);
        static_cast<Inner*>(data)->capabilities_answered(std::move(answer));
      },
      this);
  g_object_unref(message);
}

void BusNotificationCenter::Inner::capabilities_answered(std::optional<Capabilities> answer) {
  // Another server has taken the name since this one answered: ask the one that holds it now. (With
  // no holder reported, the answer is kept; the next holder's arrival drops it unless it answered.)
  if (answer && server_owner && !server_owner->empty() && *server_owner != answer->server)
    return ask_capabilities();
  // A question that got no answer is not remembered: the next notification asks again.
  if (answer) capabilities = std::move(*answer);
  const Capabilities* known = answer ? &*capabilities : nullptr;
  for (auto& use : std::exchange(awaiting_capabilities, {})) use(known);
}

void BusNotificationCenter::Inner::post(NotificationRequest request, AddCompletion completion) {
  std::string error;
  if (connect(error) == nullptr) return completion(std::move(error));
  std::function<bool()> probe;
  std::shared_ptr<NotificationDelegate> asked;
  {
    std::lock_guard guard(lock);
    probe = frontmost;
    asked = delegate.lock();
  }
  if (!probe || !probe()) return post_presented(std::move(request), kEverything, std::move(completion));
  // Frontmost: the delegate says how, or, without one, the notification is not shown.
  if (!asked) return post_presented(std::move(request), 0, std::move(completion));
  const NotificationRequest& shown = request;
  auto carried = std::make_shared<std::pair<NotificationRequest, AddCompletion>>(shown, std::move(completion));
  asked->will_present(shown, [this, carried](unsigned options) {
    // Only the first answer counts.
    if (!carried->second) return;
    run([this, carried, options] {
      if (carried->second) post_presented(std::move(carried->first), options, std::exchange(carried->second, {}));
    });
  });
}

void BusNotificationCenter::Inner::post_presented(NotificationRequest request, unsigned options,
                                                  AddCompletion completion) {
  if ((options & kShown) == 0) return completion(std::nullopt);
  with_capabilities([this, request = std::move(request), options,
                     completion = std::move(completion)](const Capabilities* known) mutable {
    send_notify(std::move(request), options, known, std::move(completion));
  });
}

void BusNotificationCenter::Inner::send_notify(NotificationRequest request, unsigned options,
                                               const Capabilities* known, AddCompletion completion) {
  std::optional<std::filesystem::path> sound;
  if ((options & kPresentSound) != 0 && request.content.sound && !settings.resources.empty()) {
    std::error_code error;
    const auto file = settings.resources / *request.content.sound;
    if (std::filesystem::is_regular_file(file, error)) sound = file;
  }
  // A server that cannot say counts as one that plays no sound files: the sound is then played here.
  const bool server_plays = sound && known != nullptr && known->has("sound");

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", kDefaultActionIdentifier.data());
  g_variant_builder_add(&actions, "s", kDefaultActionLabel);
  if (!request.content.category_identifier.empty()) {
    std::lock_guard guard(lock);
    for (const auto& category : categories) {
      if (category.identifier != request.content.category_identifier) continue;
      for (const auto& action : category.actions) {
        g_variant_builder_add(&actions, "s", action.identifier.c_str());
        g_variant_builder_add(&actions, "s", action.title.c_str());
      }
      break;
    }
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!settings.desktop_entry.empty())
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(settings.desktop_entry.c_str()));
  if (server_plays) {
    g_variant_builder_add(&hints, "{sv}", "sound-file", g_variant_new_string(sound->c_str()));
  } else {
    // Silent, or played here: the server must not add a sound of its own.
    g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  }

  const std::string title = bus_text(request.content.title);
  const std::string body = notification_body(request.content.body, reads_markup(known));
  GDBusMessage* message = g_dbus_message_new_method_call(kServerName, kServerPath, kServerInterface, "Notify");
  g_dbus_message_set_body(message, g_variant_new("(susssasa{sv}i)", settings.app_name.c_str(), 0u,
                                                 settings.app_icon.c_str(), title.c_str(), body.c_str(), &actions,
                                                 &hints, -1));

  struct Sent {
    Inner* inner;
    NotificationRequest request;
    AddCompletion completion;
    std::optional<std::filesystem::path> play_here;
  };
  auto* sent = new Sent{this, std::move(request), std::move(completion), server_plays ? std::nullopt : sound};
  // The reply's sender is the server's unique name, which the centre needs to check later signals.
  g_dbus_connection_send_message_with_reply(
      connection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, -1, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
        GError* error = nullptr;
        GDBusMessage* reply =
            g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply == nullptr) return sent->completion(take_message(error));
        if (g_dbus_message_to_gerror(reply, &error)) {
          g_object_unref(reply);
          return sent->completion(take_message(error));
        }
        GVariant* body = g_dbus_message_get_body(reply);
        if (body == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE("(u)"))) {
          g_object_unref(reply);
          return sent->completion("the notification server answered Notify without an id");
        }
        std::uint32_t id = 0;
        g_variant_get(body, "(u)", &id);
        const char* sender = g_dbus_message_get_sender(reply);
        sent->inner->keep(sender != nullptr ? sender : "", id, std::move(sent->request));
        g_object_unref(reply);
        if (sent->play_here && sent->inner->settings.play_sound) sent->inner->settings.play_sound(*sent->play_here);
        sent->completion(std::nullopt);
      },
      sent);
  g_object_unref(message);
}

void BusNotificationCenter::Inner::send_plain(const std::string& title, const std::string& body,
                                              const Capabilities* known, AddCompletion completion) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!settings.desktop_entry.empty())
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(settings.desktop_entry.c_str()));
  const std::string shown_title = bus_text(title);
  const std::string shown_body = notification_body(body, reads_markup(known));
  g_dbus_connection_call(
      connection, kServerName, kServerPath, kServerInterface, "Notify",
      g_variant_new("(susssasa{sv}i)", settings.app_name.c_str(), 0u, settings.app_icon.c_str(),
                    shown_title.c_str(), shown_body.c_str(), &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<AddCompletion> done(static_cast<AddCompletion*>(data));
        GError* failure = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
        std::optional<std::string> error;
        if (reply == nullptr) {
          error = take_message(failure);
        } else {
          g_variant_unref(reply);
        }
        if (*done) (*done)(std::move(error));
      },
      new AddCompletion(std::move(completion)));
}

void BusNotificationCenter::Inner::keep(std::string server, std::uint32_t id, NotificationRequest request) {
  posted.insert_or_assign({std::move(server), id}, Posted{std::move(request), std::nullopt, next_sequence++});
  if (posted.size() <= kMaxKept) return;
  auto oldest = std::ranges::min_element(posted, {}, [](const auto& entry) { return entry.second.sequence; });
  posted.erase(oldest);
}

void BusNotificationCenter::Inner::action_invoked(const std::string& sender, std::uint32_t id, std::string action) {
  auto found = posted.find({sender, id});
  if (found == posted.end()) return;  // not ours, or from another connection than the one that gave the id
  NotificationResponse response{std::move(action), found->second.request,
                                std::exchange(found->second.activation_token, std::nullopt)};
  std::shared_ptr<NotificationDelegate> target;
  {
    std::lock_guard guard(lock);
    target = delegate.lock();
  }
  if (target) target->did_receive(response, [] {});
}

void BusNotificationCenter::Inner::on_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                             const gchar* member, GVariant* parameters, gpointer data) {
  auto& inner = *static_cast<Inner*>(data);
  const std::string name = member;
  const std::string from = sender != nullptr ? sender : "";
  std::uint32_t id = 0;
  if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    inner.action_invoked(from, id, action);
  } else if (name == "ActivationToken" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    // Sent just before the ActionInvoked it belongs to.
    const gchar* token = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &token);
    if (auto found = inner.posted.find({from, id}); found != inner.posted.end())
      found->second.activation_token = std::string(token);
  } else if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    std::uint32_t reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    inner.posted.erase({from, id});
  }
}

BusNotificationCenter::BusNotificationCenter(BusCenterSettings settings) : inner_(std::make_unique<Inner>()) {
  inner_->settings = std::move(settings);
  inner_->context = g_main_context_new();
  inner_->loop = g_main_loop_new(inner_->context, FALSE);
  inner_->thread = std::thread([inner = inner_.get()] {
    pthread_setname_np(pthread_self(), "notifications");
    // Bus callbacks go to the thread-default context of the thread that asked: this one.
    g_main_context_push_thread_default(inner->context);
    g_main_loop_run(inner->loop);
    g_main_context_pop_thread_default(inner->context);
  });
}

BusNotificationCenter::~BusNotificationCenter() {
  inner_->run([loop = inner_->loop] { g_main_loop_quit(loop); });
  inner_->thread.join();
  if (inner_->connection != nullptr) {
    g_dbus_connection_signal_unsubscribe(inner_->connection, inner_->signal_subscription);
    g_bus_unwatch_name(inner_->name_watch);
    g_object_unref(inner_->connection);
  }
  g_main_loop_unref(inner_->loop);
  g_main_context_unref(inner_->context);
}

void BusNotificationCenter::set_delegate(std::weak_ptr<NotificationDelegate> delegate) {
  std::lock_guard guard(inner_->lock);
  inner_->delegate = std::move(delegate);
}

void BusNotificationCenter::set_frontmost_probe(std::function<bool()> probe) {
  std::lock_guard guard(inner_->lock);
  inner_->frontmost = std::move(probe);
}

void BusNotificationCenter::get_categories(CategoriesCompletion completion) {
  inner_->run([inner = inner_.get(), completion = std::move(completion)] {
    std::vector<NotificationCategory> now;
    {
      std::lock_guard guard(inner->lock);
      now = inner->categories;
    }
    completion(std::move(now));
  });
}

void BusNotificationCenter::set_categories(std::vector<NotificationCategory> categories) {
  std::lock_guard guard(inner_->lock);
  inner_->categories = std::move(categories);
}

void BusNotificationCenter::request_authorization(unsigned, AuthorizationCompletion completion) {
  // The protocol has no leave to ask for: a server that answers may show notifications.
  inner_->run([inner = inner_.get(), completion = std::move(completion)]() mutable {
    std::string error;
    GDBusConnection* connection = inner->connect(error);
    if (connection == nullptr) return completion(false, std::move(error));
    g_dbus_connection_call(
        connection, kServerName, kServerPath, kServerInterface, "GetServerInformation", nullptr,
        G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<AuthorizationCompletion> done(static_cast<AuthorizationCompletion*>(data));
          GError* failure = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
          if (reply == nullptr) return (*done)(false, take_message(failure));
          g_variant_unref(reply);
          (*done)(true, std::nullopt);
        },
        new AuthorizationCompletion(std::move(completion)));
  });
}

void BusNotificationCenter::add(NotificationRequest request, AddCompletion completion) {
  inner_->run([inner = inner_.get(), request = std::move(request), completion = std::move(completion)]() mutable {
    inner->post(std::move(request), std::move(completion));
  });
}

void BusNotificationCenter::show_plain(std::string title, std::string body, AddCompletion completion) {
  inner_->run([inner = inner_.get(), title = std::move(title), body = std::move(body),
               completion = std::move(completion)]() mutable {
    std::string error;
    if (inner->connect(error) == nullptr) {
      if (completion) completion(std::move(error));
      return;
    }
    inner->with_capabilities([inner, title = std::move(title), body = std::move(body),
                              completion = std::move(completion)](const Inner::Capabilities* known) mutable {
      inner->send_plain(title, body, known, std::move(completion));
    });
  });
}

std::size_t BusNotificationCenter::kept_count() {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<std::size_t> count;
  inner_->run([&] {
    std::lock_guard guard(mutex);
    count = inner_->posted.size();
    answered.notify_all();
  });
  std::unique_lock guard(mutex);
  answered.wait(guard, [&] { return count.has_value(); });
  return *count;
}

}  // namespace glintmere::platform

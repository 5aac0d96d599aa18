#pragma once
// Doubles of the system services behind notifications: a notification centre that records what the
// program asks and answers as a test tells it, and services that record the fallback notices, the
// pasteboard and the badge.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/notifications/notification_center.hpp"
#include "src/notifications/notification_services.hpp"

namespace glintmere::testing {

class RecordingCenter final : public platform::NotificationCenter {
 public:
  // How add answers: at once with this error (none: accepted), or, when `keep_completions`, not at
  // all until the test calls or drops the completion.
  std::optional<std::string> refusal;
  bool keep_completions = false;

  void set_delegate(std::weak_ptr<platform::NotificationDelegate> value) override {
    std::lock_guard guard(mutex_);
    delegate_ = std::move(value);
  }
  void set_frontmost_probe(std::function<bool()> value) override {
    std::lock_guard guard(mutex_);
    probe_ = std::move(value);
  }
  void get_categories(platform::CategoriesCompletion completion) override {
    std::vector<platform::NotificationCategory> now;
    {
      std::lock_guard guard(mutex_);
      now = categories_;
    }
    completion(std::move(now));
  }
  void set_categories(std::vector<platform::NotificationCategory> value) override {
    std::lock_guard guard(mutex_);
    categories_ = std::move(value);
  }
  void request_authorization(unsigned options, platform::AuthorizationCompletion completion) override {
    std::lock_guard guard(mutex_);
    authorizations_.emplace_back(options, std::move(completion));
  }
  void add(platform::NotificationRequest request, platform::AddCompletion completion) override {
    {
      std::lock_guard guard(mutex_);
      added_.push_back(request);
      if (keep_completions) {
        kept_.push_back(std::move(completion));
        return;
      }
    }
    completion(refusal);
  }

  std::shared_ptr<platform::NotificationDelegate> delegate() {
    std::lock_guard guard(mutex_);
    return delegate_.lock();
  }
  std::function<bool()> probe() {
    std::lock_guard guard(mutex_);
    return probe_;
  }
  std::vector<platform::NotificationCategory> categories() {
    std::lock_guard guard(mutex_);
    return categories_;
  }
  std::vector<unsigned> authorization_options() {
    std::lock_guard guard(mutex_);
    std::vector<unsigned> out;
    for (const auto& asked : authorizations_) out.push_back(asked.first);
    return out;
  }
  // Answers the first request for leave.
  void answer_authorization(bool granted, std::optional<std::string> error) {
    platform::AuthorizationCompletion completion;
    {
      std::lock_guard guard(mutex_);
      completion = authorizations_.at(0).second;
    }
    completion(granted, std::move(error));
  }
  std::vector<platform::NotificationRequest> added() {
    std::lock_guard guard(mutex_);
    return added_;
  }
  // The completions kept back, handed to the test (which may call or drop them).
  std::vector<platform::AddCompletion> take_completions() {
    std::lock_guard guard(mutex_);
    return std::exchange(kept_, {});
  }
  std::size_t kept_completions() {
    std::lock_guard guard(mutex_);
    return kept_.size();
  }

 private:
  std::mutex mutex_;
  std::weak_ptr<platform::NotificationDelegate> delegate_;
  std::function<bool()> probe_;
  // The centre may already hold categories of others; they must stay.
  std::vector<platform::NotificationCategory> categories_{{"someone.else", {{"reply", "Reply"}}}};
  std::vector<std::pair<unsigned, platform::AuthorizationCompletion>> authorizations_;
  std::vector<platform::NotificationRequest> added_;
  std::vector<platform::AddCompletion> kept_;
};

// What the services were asked to do, and what they answer.
struct ServiceRecord {
  std::optional<std::string> identifier = "com.glintmere.desktop";
  std::optional<std::filesystem::path> bundle = "/opt/glintmere/Glintmere.app";
  std::set<std::string> resources = {"glintmere-new-mail.wav", "glintmere-reminder.wav"};
  bool pasteboard_refuses = false;
  RecordingCenter center;

  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> notices;  // the shell's facility: title, body
  std::vector<std::pair<std::string, std::string>> resource_questions;
  std::vector<std::string> pasteboard;                       // each text put on it, in order
  std::vector<std::pair<std::string, std::uint32_t>> badges;  // application id, count

  // Services over this record, which must outlive them.
  NotificationServices services() {
    return NotificationServices{
        .bundle_identifier = [this] { return identifier; },
        .bundle_path = [this] { return bundle; },
        .has_resource =
            [this](std::string_view name, std::string_view type) {
              std::lock_guard guard(mutex);
              resource_questions.emplace_back(name, type);
              return resources.contains(std::string(name) + "." + std::string(type));
            },
        .center = [this]() -> platform::NotificationCenter& { return center; },
        .show_notification =
            [this](std::string title, std::string body) {
              std::lock_guard guard(mutex);
              notices.emplace_back(std::move(title), std::move(body));
            },
        .set_pasteboard_string =
            [this](const std::string& text) {
              std::lock_guard guard(mutex);
              if (pasteboard_refuses) return false;
              pasteboard.push_back(text);
              return true;
            },
        .set_badge_count =
            [this](std::string_view app, std::uint32_t count) {
              std::lock_guard guard(mutex);
              badges.emplace_back(app, count);
            },
    };
  }

  // Registers `services()` with a program under construction (ProgramApp's `configure`).
  std::function<void(shell::AppBuilder&)> registered() {
    return [this](shell::AppBuilder& builder) { builder.manage<NotificationServices>(services()); };
  }
};

}  // namespace glintmere::testing

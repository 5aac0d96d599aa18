/*
 * Fakes of what the Share tool asks of the system, all rooted in a temporary folder. FakeSystem
 * builds an ExtensionSystem whose callbacks read the public fields a test sets (bundle_identifier,
 * groups, container_available, uuids, open_error) and record what they were asked
 * (entitlement_keys, asked_groups, opened). The completion of open_urls and each FakeProvider
 * answer are posted to a MainQueue and run only when the test calls drain, so the test decides
 * when asynchronous answers arrive. LogCapture takes over the log sink while it lives, and
 * FakeContext counts completions and cancellations.
 */
#pragma once
// Doubles of what the Share tool asks of the system: the bundle, entitlement and container it finds,
// the program it opens, the main queue (run by the test), its input items and their providers, and
// the log.
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/extension/extension_system.hpp"
#include "platform/extension/file_resources.hpp"
#include "platform/extension/item_provider.hpp"
#include "platform/log.hpp"
#include "tests/unit/temp_folder.hpp"

namespace glintmere::testing {

inline constexpr char kShareIdentifier[] = "com.glintmere.desktop.share";
inline constexpr char kGroup[] = "R7KX2QM4TD.com.glintmere.desktop";

// The queue that stands for the main thread: work waits until the test runs it.
struct MainQueue {
  std::deque<std::function<void()>> work;
  // Only appends; nothing runs until drain.
  void post(std::function<void()> fn) { work.push_back(std::move(fn)); }
  // Runs everything queued, including what running it queues.
  void drain() {
    // Emptiness is checked on each turn, so work posted by a running function runs in the same
    // drain; a function that always posts more keeps drain from returning.
    while (!work.empty()) {
      // The function is moved out and popped before it runs, so work it posts lands behind the
      // rest of the queue.
      auto next = std::move(work.front());
      work.pop_front();
      next();
    }
  }
};

// One open_urls call: the URLs and the application they were sent to.
struct OpenCall {
  std::vector<std::string> urls;
  std::filesystem::path application;
};

class FakeSystem {
 public:
  // The tmp folder exists from the start, so temporary_directory always names an existing folder;
  // groups starts as a one-element array holding kGroup as a string.
  FakeSystem() {
    std::filesystem::create_directories(tmp());
    groups = platform::PlistValue{platform::PlistValue::Kind::Array, {}, {platform::PlistValue{platform::PlistValue::Kind::String, kGroup, {}}}};
  }

  const std::filesystem::path& root() const { return folder_.path(); }
  // Every path here derives from root(), so it lives only as long as folder_.
  std::filesystem::path app() const { return root() / "Apps" / "Glintmere.app"; }
  std::filesystem::path appex() const { return app() / "Contents" / "PlugIns" / "GlintmereShare.appex"; }
  std::filesystem::path container() const { return root() / "Group Containers" / kGroup; }
  std::filesystem::path shares() const { return container() / "Shares"; }
  std::filesystem::path tmp() const { return root() / "tmp"; }

  // Each callback captures this, so the returned system must not outlive this FakeSystem; fields
  // changed after system() still affect later calls.
  platform::extension::ExtensionSystem system() {
    return platform::extension::ExtensionSystem{
        .own_bundle = [this]() -> std::optional<platform::Bundle> {
          // Without an identifier the bundle keeps the appex path but has no identifier and no
          // executable.
          if (!bundle_identifier) return platform::Bundle{appex(), std::nullopt, std::nullopt, {}};
          return platform::Bundle{appex(), *bundle_identifier, appex() / "Contents/MacOS/GlintmereShare", {}};
        },
        .entitlement = [this](std::string_view key) -> std::optional<platform::PlistValue> {
          // Every key is recorded, and the same groups value is answered whatever the key.
          entitlement_keys.emplace_back(key);
          return groups;
        },
        .group_container = [this](std::string_view group) -> std::optional<std::filesystem::path> {
          asked_groups.emplace_back(group);
          if (!container_available) return std::nullopt;
          // The folder is made on demand for whatever group is asked, not only kGroup.
          std::filesystem::create_directories(root() / "Group Containers" / std::string(group));
          return root() / "Group Containers" / std::string(group);
        },
        .new_uuid = [this] { return uuids.empty() ? std::string("4A0B5C6D-7E8F-4A1B-9C2D-3E4F5A6B7C8D") : next_uuid(); },
        .open_urls =
            [this](std::vector<std::string> urls, std::filesystem::path application,
                   platform::extension::OpenCompletion completion) {
              opened.push_back(OpenCall{urls, application});
              // open_error is copied when open_urls is called, and the completion runs only when
              // the test drains main.
              main.post([completion = std::move(completion), error = open_error] { completion(error); });
            },
        .run_on_main_queue = [this](std::function<void()> fn) { main.post(std::move(fn)); },
        .temporary_directory = [this] { return tmp(); },
        .file_resource_values = [this](const std::filesystem::path& file) {
          auto values = platform::extension::file_resource_values(file);
          // The hook runs after the status was read but before it is returned, so a test can swap
          // or grow the file between that read and the copy.
          if (after_resource_values) after_resource_values(file);
          return values;
        },
    };
  }

  std::optional<std::string> bundle_identifier = kShareIdentifier;
  std::optional<platform::PlistValue> groups;
  bool container_available = true;
  std::deque<std::string> uuids;
  std::optional<platform::Error> open_error;
  std::vector<std::string> entitlement_keys;
  std::vector<std::string> asked_groups;
  std::vector<OpenCall> opened;
  MainQueue main;
  // Runs once a file's status has been read for the tool, before it goes on with the file.
  std::function<void(const std::filesystem::path& file)> after_resource_values;

 private:
  std::string next_uuid() {
    std::string uuid = uuids.front();
    uuids.pop_front();
    return uuid;
  }
  TempFolder folder_;
};

// Every log line written while it lives.
class LogCapture {
 public:
  struct Line {
    std::string subsystem;
    std::string category;
    platform::LogLevel level;
    std::string message;
    bool operator==(const Line&) const = default;
  };

  // Lines are guarded by lock_, so records written on other threads and reads through messages or
  // lines do not race.
  LogCapture() {
    platform::set_log_sink([this](const platform::LogRecord& record) {
      std::lock_guard guard(lock_);
      lines_.push_back(Line{std::string(record.subsystem), std::string(record.category), record.level,
                            std::string(record.message)});
    });
  }
  // Clearing the sink matters because it captures this; copying is deleted for the same reason.
  ~LogCapture() { platform::set_log_sink({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> messages() const {
    std::lock_guard guard(lock_);
    std::vector<std::string> texts;
    for (const Line& line : lines_) texts.push_back(line.message);
    return texts;
  }
  std::vector<Line> lines() const {
    std::lock_guard guard(lock_);
    return lines_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<Line> lines_;
};

class FakeContext final : public platform::extension::ExtensionContext {
 public:
  explicit FakeContext(std::vector<platform::extension::ExtensionItem> items) : items_(std::move(items)) {}
  const std::vector<platform::extension::ExtensionItem>& input_items() const override { return items_; }
  // Only counts; with cancelled, it lets a test check how many times the request ended and how.
  void complete_request() override { ++completed; }
  void cancel_request(const platform::Error& error) override { cancelled.push_back(error); }

  int completed = 0;
  std::vector<platform::Error> cancelled;

 private:
  std::vector<platform::extension::ExtensionItem> items_;
};

// A provider that answers from what the test gave it, later, through the main queue; it records
// every load it is asked for as "<kind> <type>".
class FakeProvider final : public platform::extension::ItemProvider {
 public:
  // main_ is a reference: the queue must outlive the provider and everything it posted.
  FakeProvider(MainQueue& main, std::vector<std::string> types) : main_(main), types(std::move(types)) {}

  std::vector<std::string> registered_type_identifiers() const override { return types; }
  std::optional<std::string> suggested_name() const override { return name; }
  // True for any set string, including an empty one.
  bool can_load_string() const override { return string.has_value(); }

  void load_string(platform::extension::StringHandler handler) override {
    loads.push_back("string");
    // The string and error are copied when the load is asked for, so later field changes do not
    // alter an answer already queued.
    main_.post([handler = std::move(handler), text = string, error = error] { handler(text, error); });
  }
  void load_item(const std::string& type, platform::extension::ItemHandler handler) override {
    loads.push_back("item " + type);
    // before_answer is copied too, and runs inside the queued job just before the handler.
    main_.post([handler = std::move(handler), item = item, error = error, before = before_answer] {
      if (before) before();
      handler(item, error);
    });
  }
  void load_image(const std::string& type, platform::extension::ImageHandler handler) override {
    loads.push_back("image " + type);
    main_.post([handler = std::move(handler), image = image, error = error] { handler(image, error); });
  }
  void load_file_representation(const std::string& type, platform::extension::FileHandler handler) override {
    loads.push_back("file " + type);
    // The job captures this to set the flag, so the provider must live until the queue is drained.
    main_.post([this, handler = std::move(handler), file = file, error = error] {
      handler(file, error);
      // The representation is temporary: it is gone once the handler returns.
      if (file) std::filesystem::remove(*file);
      // Set once the handler has returned, even when no file was given.
      file_gone_after_handler = true;
    });
  }

 private:
  MainQueue& main_;

 public:
  std::vector<std::string> types;
  std::optional<std::string> name;
  std::optional<std::string> string;
  std::optional<platform::extension::Item> item;
  // Not optional: load_image always passes this value, with error alongside.
  platform::extension::Image image;
  std::optional<std::filesystem::path> file;
  std::optional<platform::Error> error;
  std::function<void()> before_answer;  // runs just before an item is answered
  std::vector<std::string> loads;
  // True only after a file answer has been drained.
  bool file_gone_after_handler = false;
};

}  // namespace glintmere::testing

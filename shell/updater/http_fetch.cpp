#include "shell/updater/http_fetch.hpp"

#include <libsoup/soup.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace glintmere::shell::updater {
namespace {

constexpr std::size_t kReadSize = 256 * 1024;

template <class T>
struct GObjectUnref {
  void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Looks at a request once every period and cancels it when the look finds it wanting; ends with the
// request.
class Watchdog {
 public:
  Watchdog(GCancellable* cancellable, std::chrono::milliseconds period, std::function<bool()> going_well)
      : thread_([this, cancellable, period, going_well = std::move(going_well)] {
          std::unique_lock lock(mutex_);
          while (!ended_.wait_for(lock, period, [this] { return done_; })) {
            if (going_well()) continue;
            fired_ = true;
            g_cancellable_cancel(cancellable);
            return;
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_one();
    thread_.join();
  }
  bool fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

std::string seconds_text(std::chrono::seconds duration) {
  return std::to_string(duration.count()) + (duration.count() == 1 ? " second" : " seconds");
}

std::string bytes_text(std::uint64_t bytes) {
  return bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KiB" : std::to_string(bytes) + " bytes";
}

struct Request {
  GObjectPtr<SoupSession> session;
  GObjectPtr<SoupMessage> message;
  GObjectPtr<GInputStream> body;
};

std::string uri_text(GUri* uri) {
  char* text = g_uri_to_string(uri);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

bool is_redirect(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Sends the request, following redirects one at a time so that each new place is checked against the
// rule before it is asked; the final answer's body is ready to read.
std::expected<Request, std::string> send(const std::string& url, const UrlRule& rule, unsigned io_timeout,
                                         GCancellable* cancellable) {
  constexpr int kMaxRedirects = 5;
  Request request;
  request.session.reset(soup_session_new_with_options("timeout", io_timeout, "idle-timeout", io_timeout, nullptr));
  std::string next = url;
  for (int hop = 0;; ++hop) {
    if (auto refused = rule(next)) return std::unexpected(*refused);
    request.message.reset(soup_message_new("GET", next.c_str()));
    if (!request.message) return std::unexpected("`" + next + "` is not a URL that can be fetched");
    soup_message_add_flags(request.message.get(), SOUP_MESSAGE_NO_REDIRECT);
    GError* raw_error = nullptr;
    request.body.reset(soup_session_send(request.session.get(), request.message.get(), cancellable, &raw_error));
    ErrorPtr error(raw_error);
    if (!request.body) return std::unexpected(error ? std::string(error->message) : std::string("the request failed"));
    const unsigned status = soup_message_get_status(request.message.get());
    const char* location =
        soup_message_headers_get_one(soup_message_get_response_headers(request.message.get()), "Location");
    if (!is_redirect(status) || location == nullptr) return request;
    if (hop == kMaxRedirects) return std::unexpected("more than " + std::to_string(kMaxRedirects) + " redirects");
    g_input_stream_close(request.body.get(), nullptr, nullptr);
    GUri* target = g_uri_parse_relative(soup_message_get_uri(request.message.get()), location,
                                        static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
    if (target == nullptr) return std::unexpected("a redirect to `" + std::string(location) + "`, which is not a URL");
    next = uri_text(target);
    g_uri_unref(target);
  }
}

// Reads the next piece of the body: its length, 0 at the end, or an error.
std::expected<std::size_t, std::string> read_some(GInputStream* body, std::vector<std::uint8_t>& buffer,
                                                  GCancellable* cancellable) {
  GError* raw_error = nullptr;
  const gssize read = g_input_stream_read(body, buffer.data(), buffer.size(), cancellable, &raw_error);
  ErrorPtr error(raw_error);
  if (read < 0) return std::unexpected(error ? std::string(error->message) : std::string("the answer broke off"));
  return static_cast<std::size_t>(read);
}

std::string status_text(SoupMessage* message) {
  const char* reason = soup_message_get_reason_phrase(message);
  return std::to_string(soup_message_get_status(message)) + (reason && *reason ? std::string(" ") + reason : "");
}

}  // namespace

std::expected<SmallAnswer, std::string> fetch_small(const std::string& url, const UrlRule& rule,
                                                    std::chrono::seconds deadline, std::size_t max_body) {
  GObjectPtr<GCancellable> cancellable(g_cancellable_new());
  Watchdog timer(cancellable.get(), deadline, [] { return false; });
  const auto timed_out = [&] {
    return std::unexpected("no answer within " + std::to_string(deadline.count()) + " seconds");
  };
  // The socket's own time-out only backs the deadline up, so a stalled answer is reported as such.
  auto request = send(url, rule, static_cast<unsigned>(deadline.count()) + 5, cancellable.get());
  if (!request) return timer.fired() ? timed_out() : std::unexpected(request.error());

  SmallAnswer answer;
  answer.status = soup_message_get_status(request->message.get());
  const char* reason = soup_message_get_reason_phrase(request->message.get());
  answer.reason = reason ? reason : "";
  std::vector<std::uint8_t> buffer(16 * 1024);
  for (;;) {
    auto read = read_some(request->body.get(), buffer, cancellable.get());
    if (!read) return timer.fired() ? timed_out() : std::unexpected(read.error());
    if (*read == 0) break;
    if (answer.body.size() + *read > max_body)
      return std::unexpected("the answer is larger than " + std::to_string(max_body / 1024) + " KiB");
    answer.body.append(reinterpret_cast<const char*>(buffer.data()), *read);
  }
  g_input_stream_close(request->body.get(), nullptr, nullptr);
  return answer;
}

std::expected<void, std::string> fetch_stream(
    const std::string& url, const UrlRule& rule, std::chrono::seconds idle, MinimumPace pace, std::uint64_t max_body,
    const std::function<std::optional<std::string>(std::span<const std::uint8_t>)>& sink) {
  GObjectPtr<GCancellable> cancellable(g_cancellable_new());
  // Counted from the request's start, so an answer that is slow to begin is held to the pace too.
  std::atomic<std::uint64_t> arrived = 0;
  std::uint64_t at_last_look = 0;
  Watchdog pace_watch(cancellable.get(), pace.window, [&arrived, &at_last_look, pace] {
    const std::uint64_t now = arrived.load();
    const bool kept = now - at_last_look >= pace.bytes;
    at_last_look = now;
    return kept;
  });
  const auto stalled = [&] {
    return std::unexpected("the download stalled: less than " + bytes_text(pace.bytes) + " arrived within " +
                           seconds_text(pace.window));
  };

  auto request = send(url, rule, static_cast<unsigned>(idle.count()), cancellable.get());
  if (!request) return pace_watch.fired() ? stalled() : std::unexpected(request.error());
  if (soup_message_get_status(request->message.get()) != SOUP_STATUS_OK)
    return std::unexpected("the server answered " + status_text(request->message.get()));
  std::vector<std::uint8_t> buffer(kReadSize);
  std::uint64_t total = 0;
  for (;;) {
    auto read = read_some(request->body.get(), buffer, cancellable.get());
    if (!read) return pace_watch.fired() ? stalled() : std::unexpected(read.error());
    if (*read == 0) break;
    total += *read;
    arrived.store(total);
    if (total > max_body)
      return std::unexpected("the bundle is larger than " + std::to_string(max_body >> 20) + " MiB");
    if (auto stop = sink(std::span<const std::uint8_t>(buffer.data(), *read))) return std::unexpected(*stop);
  }
  g_input_stream_close(request->body.get(), nullptr, nullptr);
  // A connection that closes early ends the body like a finished one would; the stated length tells.
  SoupMessageHeaders* headers = soup_message_get_response_headers(request->message.get());
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
    const auto stated = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
    if (total != stated)
      return std::unexpected("the connection closed after " + std::to_string(total) + " of " +
                             std::to_string(stated) + " bytes");
  }
  return {};
}

}  // namespace glintmere::shell::updater

#pragma once
// The updater's two HTTP requests, over libsoup 3 with the synchronous API (they run on the runtime's
// blocking pool): the update description, small and read whole under one deadline, and the bundle,
// streamed piece by piece to whoever stores it. Redirects are followed one by one, each new place
// checked against the caller's rule before it is asked.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace glintmere::shell::updater {

// Says why a URL may not be fetched, or nothing when it may.
using UrlRule = std::function<std::optional<std::string>(const std::string& url)>;

struct SmallAnswer {
  unsigned status = 0;
  std::string reason;  // the status line's text, such as "Not Found"
  std::string body;
};

// GET `url`; the whole answer must arrive within `deadline` and its body within `max_body` bytes.
// Errors: the connection's own text, "no answer within 30 seconds", "the answer is larger than …".
std::expected<SmallAnswer, std::string> fetch_small(const std::string& url, const UrlRule& rule,
                                                    std::chrono::seconds deadline, std::size_t max_body);

// The slowest a streamed answer may come: at least `bytes` of its body in each `window`, the first
// counted from the request's start. A bound on each wait alone lets a server that sends a byte now
// and then hold the request for ever.
struct MinimumPace {
  std::chrono::seconds window;
  std::uint64_t bytes;
};

// GET `url`, which must answer 200, and hands its body to `sink` piece by piece; `sink` returns an
// error text to stop. Each wait on the network may last at most `idle`; a request that falls behind
// `pace` ends with "the download stalled: …"; the body may be at most `max_body` bytes.
std::expected<void, std::string> fetch_stream(
    const std::string& url, const UrlRule& rule, std::chrono::seconds idle, MinimumPace pace, std::uint64_t max_body,
    const std::function<std::optional<std::string>(std::span<const std::uint8_t>)>& sink);

}  // namespace glintmere::shell::updater

#pragma once
// Windows the page opens: each new-window request for a page that belongs inside becomes a window of
// the program's own, labelled "popup-" and a number counted from 1.
#include <asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <string>

#include "shell/app.hpp"
#include "url/url.hpp"

namespace glintmere {

// Hands out popup numbers: 1 first, one more each time, wrapping at 2^32. Any thread.
struct PopupCounter {
  std::atomic<std::uint32_t> next{1};
  std::uint32_t take() { return next.fetch_add(1); }
};

// The process's one counter; it is never reset.
PopupCounter& popup_counter();

// "popup-" and `number` in decimal.
std::string popup_label(std::uint32_t number);

// Builds the next popup on `requested`: title "Glintmere", inner size 960 x 720, the page handlers
// and nothing else (no scripts, no command rights, no page-load handler). A window that cannot be
// built is dropped without a line. A task for the async runtime; the shell carries the build to the
// main thread.
asio::awaitable<void> open_popup_window(shell::AppHandle app, url::Url requested, url::Url production,
                                        url::Url accounts);

}  // namespace glintmere

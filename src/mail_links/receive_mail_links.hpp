#pragma once
// The intake of links from outside: mailto: links and share hand-overs become mail requests that wait
// for the page, which is told about them.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "src/mail_links/waiting.hpp"

namespace glintmere {

// Queues a request for every text that is a mail link or a readable share link (shares only with a
// container), under `waiting`'s lock, which the caller must not hold. The number of requests queued.
std::size_t queue_mail_links(Waiting& waiting, const std::optional<std::filesystem::path>& container,
                             const std::vector<std::string>& texts);

// The intake: queues what `texts` hold, then, when anything was queued, announces it on the main
// thread (at once when called there). Any thread.
void receive_mail_links(const shell::AppHandle& app, const std::vector<std::string>& texts);

// Main thread. Brings the program forward and tells a page of the hosted origin in window "main" that
// requests wait; other pages find them when they take them.
void announce_mail_request(const shell::AppHandle& app);

// The single-instance guard's callback: a later launch's arguments, its program path first.
void handle_second_launch(const shell::AppHandle& app, std::vector<std::string> args, std::string cwd);

}  // namespace glintmere

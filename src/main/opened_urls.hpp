#pragma once
// Links the desktop asks the running program to open (mailto: links, share hand-overs).
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace glintmere {

// Main thread. Meant to hand every link, in order, to the mail-request intake and to announce what it
// queued; this build has no mail-request intake yet, so the links are dropped.
void receive_opened_urls(const shell::AppHandle& app, const std::vector<std::string>& urls);

}  // namespace glintmere

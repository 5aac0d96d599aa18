#pragma once
// What the desktop asks the program to open, as the run event hands it over.
#include <string>
#include <vector>

#include "shell/run_event.hpp"

namespace glintmere::shell {

// The URLs of an `Open` request, each as the URL parser serializes it (scheme in lower case, the rest
// normalised); a text that is no absolute URL is no URL to open and is left out.
Opened opened_urls(const std::vector<std::string>& uris);

}  // namespace glintmere::shell

#pragma once
// The hosted web app's origin, registered once at start: pages of this origin get the command rights
// and receive the page events.
#include <string_view>

#include "url/url.hpp"

namespace glintmere {

struct Origin {
  url::Url url;
};

// The window-state store tracks window "main" only.
inline bool is_main_label(std::string_view label) { return label == "main"; }

}  // namespace glintmere

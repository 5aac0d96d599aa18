#pragma once
// The two command rights granted at start: everything to the built-in page and the hosted web app in
// window "main", the window rights alone to the accounts site there.
#include "shell/authority.hpp"
#include "url/url.hpp"

namespace glintmere {

shell::Capability hosted_origin_capability(const url::Url& production);
shell::Capability accounts_origin_capability(const url::Url& accounts);

}  // namespace glintmere

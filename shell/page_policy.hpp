#pragma once
// The Content-Security-Policy header sent with every built-in HTML page: the program's page policy
// with the page's hash sources added to the directive of their kind.
#include <span>
#include <string>
#include <string_view>

#include "shell/assets.hpp"

namespace glintmere::shell {

// Splits `policy` into its directives at ";", drops empty ones, appends every script source to
// "script-src" and every style source to "style-src", and joins the directives with "; ".
// A kind whose directive the policy lacks gets one, starting from "default-src"'s sources, because that
// is the list the browser would otherwise apply to it; with no "default-src" either, the kind is
// unrestricted and stays so.
// `channel_origin`, when given, joins "connect-src" the same way: the shell's command channel is a
// request from the page, and a page policy that does not name it would cut the page off from the
// program (the drag regions included).
std::string page_policy_header(std::string_view policy, std::span<const HashSource> sources,
                               std::string_view channel_origin = {});

}  // namespace glintmere::shell

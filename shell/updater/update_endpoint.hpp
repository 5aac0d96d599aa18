#pragma once
// The update endpoint: its three variables, and which URLs the updater may fetch.
#include <optional>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace glintmere::shell::updater {

// The operating system's name in the endpoint.
inline constexpr std::string_view kTarget = "linux";

// The machine's processor architecture as the kernel names it ("x86_64", "aarch64").
std::string machine_arch();

// `pattern` with every {{target}}, {{arch}} and {{current_version}} replaced.
std::string fill_endpoint(std::string_view pattern, std::string_view target, std::string_view arch,
                          std::string_view current_version);

// An update origin is https, or http on a loopback host (a test server on this machine).
std::optional<std::string> refuse_update_origin(const url::Url& endpoint);

// A URL the updater fetches (the endpoint after redirects, the bundle and its redirects) keeps the
// endpoint's scheme: https, or for a loopback http endpoint http on a loopback host.
std::optional<std::string> refuse_fetch(const url::Url& endpoint, std::string_view url);

}  // namespace glintmere::shell::updater

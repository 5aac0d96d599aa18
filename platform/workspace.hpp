#pragma once
// Which application opens a kind of link, and making an application bundle the one that does.
// Backed by GIO's default handlers ("x-scheme-handler/<scheme>" in mimeapps.list); an application's
// identifier is its desktop-file id without ".desktop", so a bundle is known by
// "<bundle identifier>.desktop".
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace glintmere::platform {

// The identifier of the application the system opens `url` with (chosen by the URL's scheme); none
// when the URL has no scheme, no application is set, or the application has no identifier.
std::optional<std::string> application_for_url(std::string_view url);

// Makes the application of the bundle at `bundle` the default for links of `scheme`. A bundle
// without a desktop entry installed under its identifier gets one in the user's applications folder
// ($XDG_DATA_HOME/applications), running the bundle's executable; the call returns once GIO lists
// it. GIO reads mimeapps.list anew after writing it, so the next application_for_url in this
// process already answers with the new default. The error is a sentence for people.
std::expected<void, std::string> set_default_application_for_scheme(const std::filesystem::path& bundle,
                                                                     std::string_view scheme);

// Called once with an error text, or none when the default was set.
using SetDefaultCompletion = std::function<void(std::optional<std::string> error)>;

// The same, returning at once: the work runs on a thread of its own and `completion` is called
// exactly once, from that thread (or from this one when no thread can be started).
void set_default_application_for_scheme_async(std::filesystem::path bundle, std::string scheme,
                                              SetDefaultCompletion completion);

// `argument` as one argument of a desktop entry's Exec key (Desktop Entry Specification, "The Exec
// key"): in double quotes, with '"', '`', '$' and '\' escaped by a backslash and '%' doubled. This is
// the value before the key file's own escaping.
std::string desktop_exec_argument(std::string_view argument);

}  // namespace glintmere::platform

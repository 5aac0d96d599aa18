#pragma once
// Opening links with a chosen application bundle, as the desktop does it: a copy of the application
// that already runs is handed the links (the Desktop Entry Specification's D-Bus activation
// interface, org.freedesktop.Application.Open, on the bus name that is the bundle's identifier); when
// none runs, the bundle's executable is started with the links as its arguments.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace glintmere::platform {

// Hands `urls` to the running application whose identifier the Info.plist of the bundle at
// `application` gives, or else starts the executable that Info.plist names with `urls` as its
// arguments, detached from this process (it outlives it, and is never left for this process to
// reap), reading nothing from this process's standard input. Blocks until the running copy has
// taken the links or the program has started; an error says why neither could be done.
std::expected<void, Error> open_urls_with_application(const std::vector<std::string>& urls,
                                                      const std::filesystem::path& application);

// Connects to the session bus (loading GIO's modules as it does) and keeps the connection, so that a
// later open_urls_with_application, on any thread, finds it ready. Blocks until connected or failed;
// once is enough.
void prepare_to_open_urls();

// Desktop Entry Specification, "D-Bus Activation": the object path of an application's bus name,
// "/" and the name with "." as "/" and "-" as "_".
std::string application_object_path(std::string_view bus_name);

}  // namespace glintmere::platform

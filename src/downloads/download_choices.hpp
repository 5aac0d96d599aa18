#pragma once
// The save-panel choices' expiry and their use, oldest first. Callers hold "download choices lock".
#include <filesystem>
#include <optional>
#include <string_view>

#include "src/downloads/download_state.hpp"

namespace glintmere {

// Drops every save choice whose deadline is at or before `now`, and the URLs left without one. The
// batch is the download handler's to check.
void prune_expired_choices(Choices& choices, DownloadInstant now);

// Removes and gives the path of the oldest save choice for the URL with serialization `url`, live or
// not; forgets the URL when that was its last. None when the URL has no choice.
std::optional<std::filesystem::path> take_saved_choice(Choices& choices, std::string_view url);

}  // namespace glintmere

#pragma once
// Where the look outlives the run: appearance.json in the configuration folder.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "shell/app.hpp"
#include "src/appearance/appearance.hpp"

namespace glintmere {

inline constexpr char kNoConfigFolder[] = "No config folder to save the app's appearance in";

// "<home>/Library/Application Support/<identifier>/appearance.json"; none without a home folder.
std::optional<std::filesystem::path> appearance_path(const shell::AppHandle& app);

// Writes `look` as appearance.json (appearance_file_text), making the configuration folder first
// when it is missing. The file is replaced whole (written beside it, flushed, renamed over it), so a
// reader or a crash never finds a part of it. The error is kNoConfigFolder or the system's text for
// the folder or the file.
std::expected<void, std::string> save_appearance(const shell::AppHandle& app, const Appearance& look);

// The look stored in appearance.json, sanitized; the default look when there is no file, it cannot be
// read or it is not a look. Says nothing either way.
Appearance read_stored_appearance(const shell::AppHandle& app);

// The start-up step: registers Stored with the stored look. Main thread, in the set-up hook.
void load_appearance(const shell::AppHandle& app);

// Changes the stored look: under "appearance lock", `edit` turns a copy of the record into the new
// one, which is sanitized, saved with save_appearance and only then put into Stored. When the save
// fails its error comes back and Stored keeps the old record. Takes no other lock.
std::expected<void, std::string> change_appearance(const shell::AppHandle& app,
                                                   const std::function<void(Appearance&)>& edit);

}  // namespace glintmere

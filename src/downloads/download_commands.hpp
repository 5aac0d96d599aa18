#pragma once
// The page's three download commands: the download mode, a folder for a batch of attachments, and an
// exact path for one.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "shell/app.hpp"
#include "src/downloads/batch_file.hpp"
#include "src/downloads/download_environment.hpp"
#include "src/downloads/download_state.hpp"

namespace glintmere {

// "ask" makes the download handler use the save-panel choices, "downloads" makes it ignore them; the
// choices themselves stay. Anything else (compared byte for byte) is "Unknown download mode: " and the
// text, and changes nothing. Main thread.
std::expected<void, std::string> set_download_mode(Choices& choices, std::string_view mode);

// Asks for one folder for 1 to 1000 attachments of the hosted web app's origin and records the batch
// for 120 s from the answer: downloads of those URLs then land in that folder under the names given
// (made safe). False, with nothing recorded, for too few or too many files, a URL of another origin
// (before any picker opens), another picker already open, or no folder chosen. A task.
asio::awaitable<bool> begin_download_batch(shell::AppHandle app, std::vector<BatchFile> files,
                                           DownloadEnvironment environment);

// Asks for an exact path for the next download of `url` (of the hosted web app's origin), offering
// `filename` made safe, and records the choice for 120 s from the answer. False, with nothing
// recorded, for a URL of another origin, another picker already open, or a cancel. A task.
asio::awaitable<bool> choose_save_path(shell::AppHandle app, std::string url, std::string filename,
                                       DownloadEnvironment environment);

}  // namespace glintmere

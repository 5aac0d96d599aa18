#pragma once
// Download routing: where each download of a program window goes, and what happens when it ends.
#include "shell/app.hpp"
#include "shell/window.hpp"
#include "src/downloads/download_environment.hpp"

namespace glintmere {

// The download handler of window "main" and every popup. Main thread.
//
// Requested: the destination is, in this order, the oldest live save-panel choice for the URL (in
// "ask" mode), the live folder batch that holds the URL (which uses the entry up), or the Downloads
// folder under the proposed name made safe; then made unique in its folder, the downloads under way
// counted, and created there, empty, for the download alone before the web view writes. A choice onto
// a file that exists is written beside it and moved over it on success. False (the download is
// cancelled, nothing used up) when there is no Downloads folder; false with the "Download failed"
// notice (what routed it is used up) when no place could be made: the folder refuses the file, or
// every name is taken, the one the clock gives too.
//
// Finished: forgets the download, moves a save-panel download onto the chosen path or removes its
// partial file, and shows the notice of how it ended. True.
bool handle_download(const shell::AppHandle& app, shell::DownloadEvent& event, const DownloadEnvironment& environment);

}  // namespace glintmere

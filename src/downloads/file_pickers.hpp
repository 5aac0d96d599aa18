#pragma once
// The two file pickers of the download commands, as closures for the main thread: each opens its
// picker over window "main" (when that window exists) and hands the pending answer and the reply to
// a waiter thread, then returns while the picker is up.
#include <filesystem>
#include <optional>
#include <string>

#include "shell/app.hpp"
#include "shell/runtime/oneshot.hpp"

namespace glintmere {

// "Choose a folder for these attachments", starting in `start_folder` when given.
void show_folder_picker(const shell::AppHandle& app, std::optional<std::filesystem::path> start_folder,
                        runtime::Sender<shell::PickedPath> reply);

// "Save attachment", offering `proposed_name` in `start_folder` when given.
void show_save_panel(const shell::AppHandle& app, std::string proposed_name,
                     std::optional<std::filesystem::path> start_folder, runtime::Sender<shell::PickedPath> reply);

}  // namespace glintmere

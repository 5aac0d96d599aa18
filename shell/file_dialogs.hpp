#pragma once
// Native file pickers: one for a folder and one for a path to save to. Each belongs to a parent window
// when one is named, opens without blocking the main thread, and answers later through a one-shot
// channel: the chosen path, or nothing inside the answer when the person cancelled.
#include <filesystem>
#include <optional>
#include <string>

#include "shell/runtime/oneshot.hpp"

namespace glintmere::shell {

struct FolderPickerOptions {
  std::string title;
  std::optional<std::filesystem::path> start_folder;
  std::optional<std::string> parent_window;  // a window label; no parent when absent or gone
};

struct SavePanelOptions {
  std::string title;
  std::string file_name;  // proposed in the name field
  std::optional<std::filesystem::path> start_folder;
  std::optional<std::string> parent_window;
};

// Resolves with the chosen path, or with an empty optional when the person cancelled. It resolves with
// nothing at all when the picker went away unanswered (the program ended under it).
using PickedPath = std::optional<std::filesystem::path>;
using PendingPickedPath = runtime::Receiver<PickedPath>;

}  // namespace glintmere::shell

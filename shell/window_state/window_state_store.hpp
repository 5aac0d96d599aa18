#pragma once
// The window-state store: which windows are tracked, what was saved for them, and the file it is kept
// in. The engine captures and applies the state; this part only decides and remembers.
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/facilities.hpp"
#include "shell/window_state/window_state_file.hpp"

namespace glintmere::shell {

class WindowStateStore {
 public:
  // Reads `file`. A missing, unreadable, corrupt or foreign file is taken as empty (it is overwritten
  // on the next save), so the store never stops the program.
  WindowStateStore(WindowStateOptions options, std::filesystem::path file);

  const std::filesystem::path& file() const { return file_; }
  unsigned flags() const { return options_.flags; }

  // Whether `label` passes the filter (every window when there is none).
  bool tracks(std::string_view label) const;

  // The state to restore for `label`: only the fields whose flags are on. Nothing when the window is not
  // tracked or nothing was saved for it.
  std::optional<WindowState> saved(std::string_view label) const;

  // Merges a captured state into the window's entry: fields whose flag is off are dropped, empty fields
  // keep the last value (so a maximized window keeps its last normal geometry). Returns whether the entry
  // changed; untracked labels are ignored.
  bool record(const std::string& label, const WindowState& captured);

  // Writes every entry to the file (creating its folder), replacing it in one rename.
  std::expected<void, std::string> save() const;

 private:
  WindowState masked(WindowState state) const;

  WindowStateOptions options_;
  std::filesystem::path file_;
  mutable std::mutex mutex_;  // "window state lock": the entries, from the main thread and the save
  WindowStates states_;
};

// The store for the facility's options, its file in `config_dir`.
std::shared_ptr<WindowStateStore> open_window_state_store(WindowStateOptions options,
                                                          const std::filesystem::path& config_dir);

}  // namespace glintmere::shell

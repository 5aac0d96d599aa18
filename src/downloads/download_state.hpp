#pragma once
// The download state registered at start-up. The download handler and the batch and save commands fill
// it in; until they exist it stays empty.
#include <atomic>
#include <mutex>

namespace glintmere {

// Downloads under way, under "downloads lock".
struct InFlight {
  std::mutex downloads_lock;
};

// The folder batch and the saved save-panel choices, under "download choices lock".
struct Choices {
  std::mutex download_choices_lock;
  bool ask_mode = false;
};

// Set while a folder picker or save panel is open.
struct PickerBusy {
  std::atomic<bool> busy{false};
};

}  // namespace glintmere

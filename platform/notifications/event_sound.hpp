#pragma once
// Sounds played through the desktop's event-sound service (libcanberra), for notification servers
// that cannot play a notification's sound file themselves.
#include <filesystem>

namespace glintmere::platform {

// Starts playing `file` and returns at once. A sound that cannot be played (no sound service, no
// device, an unreadable file) is dropped: a notification is still a notification without it.
// Any thread.
void play_event_sound(const std::filesystem::path& file);

}  // namespace glintmere::platform

#include "platform/notifications/event_sound.hpp"

#include <canberra.h>

#include <mutex>

namespace glintmere::platform {

void play_event_sound(const std::filesystem::path& file) {
  // One context for the process, made on the first sound: making one opens the sound service.
  static std::mutex lock;
  static ca_context* context = nullptr;
  std::lock_guard guard(lock);
  if (context == nullptr && ca_context_create(&context) != CA_SUCCESS) {
    context = nullptr;
    return;
  }
  ca_context_play(context, 0, CA_PROP_MEDIA_FILENAME, file.c_str(), CA_PROP_MEDIA_ROLE, "event",
                  CA_PROP_EVENT_DESCRIPTION, "Notification", nullptr);
}

}  // namespace glintmere::platform

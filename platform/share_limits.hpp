#pragma once
// The limits of a share hand-over, held alike by the Share tool, which writes the folder, and by the
// program, which reads it: the tool never hands over what the program would refuse.
#include <cstddef>
#include <cstdint>

namespace glintmere::platform {

// Files in one hand-over.
inline constexpr std::size_t kMaxShareFiles = 20;

// Bytes of one handed-over file.
inline constexpr std::uint64_t kMaxShareFileBytes = 52428800;

// Bytes of request.json. A subject, the shared text and at most twenty names fit far below this; the
// program refuses a larger one unread, so that it cannot hold the intake and its lock, and the tool
// fails a share whose record would be larger rather than hand it over.
inline constexpr std::uint64_t kMaxShareRequestBytes = 4 * 1024 * 1024;

}  // namespace glintmere::platform

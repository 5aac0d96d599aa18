#pragma once
// The message a second launch sends to the running instance, and the one-byte answer it gets back.
//
// Frame: 8-byte header = "GSI" + version 0x01 + body length (u32, big-endian, at most 1 MiB).
// Body:  working folder (u32 length + bytes), argument count (u32, at most 4096), then each argument
//        (u32 length + bytes), program path first. Bytes are opaque (newlines, non-UTF-8 are fine);
//        only NUL is refused, since no real argument or path can hold one. Nothing may follow the body.
// Reply: one byte, kLaunchAccepted once the running instance has queued the launch, else kLaunchRefused.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace glintmere::shell {

inline constexpr std::size_t kLaunchHeaderBytes = 8;
inline constexpr std::size_t kMaxLaunchBodyBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxLaunchArguments = 4096;
inline constexpr std::uint8_t kLaunchVersion = 1;
inline constexpr char kLaunchAccepted = 0x06;
inline constexpr char kLaunchRefused = 0x15;

struct LaunchMessage {
  std::vector<std::string> arguments;  // program path first
  std::string working_folder;

  bool operator==(const LaunchMessage&) const = default;
};

// The whole frame (header and body), or why the message cannot be sent.
std::expected<std::string, std::string> encode_launch_message(const LaunchMessage& message);

// Reads a header and gives the body length it announces, refusing a wrong tag or version and a body
// above the limit before any of it is read.
std::expected<std::size_t, std::string> decode_launch_header(
    std::span<const char, kLaunchHeaderBytes> header);

// Reads a body exactly as long as its header announced.
std::expected<LaunchMessage, std::string> decode_launch_body(std::string_view body);

// Reads one whole frame with nothing after it.
std::expected<LaunchMessage, std::string> decode_launch_message(std::string_view frame);

}  // namespace glintmere::shell

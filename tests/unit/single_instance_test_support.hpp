#pragma once
// What the single-instance tests share: a private temporary folder and launch-frame bytes by hand.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "shell/single_instance/launch_message.hpp"
#include "tests/unit/temp_folder.hpp"

namespace glintmere::shell {

// Failure messages show a launch as its folder and arguments, with odd bytes escaped.
inline void PrintTo(const LaunchMessage& launch, std::ostream* out) {
  *out << "{cwd " << ::testing::PrintToString(launch.working_folder) << ", args "
       << ::testing::PrintToString(launch.arguments) << "}";
}

}  // namespace glintmere::shell

namespace glintmere::shell::single_instance_testing {

inline std::string u32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 8) & 0xff),
          static_cast<char>(v & 0xff)};
}

// A launch-frame header announcing a body of `body_size` bytes.
inline std::string frame_header(std::uint32_t body_size) {
  return std::string("GSI\x01", 4) + u32(body_size);
}

inline std::string frame_of(const std::string& body) {
  return frame_header(static_cast<std::uint32_t>(body.size())) + body;
}

using glintmere::testing::TempFolder;

}  // namespace glintmere::shell::single_instance_testing

#include "shell/single_instance/launch_message.hpp"

#include <array>
#include <string>

namespace glintmere::shell {
namespace {

constexpr std::array<char, 3> kTag{'G', 'S', 'I'};

void put_u32(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>((value >> 24) & 0xff));
  out.push_back(static_cast<char>((value >> 16) & 0xff));
  out.push_back(static_cast<char>((value >> 8) & 0xff));
  out.push_back(static_cast<char>(value & 0xff));
}

std::uint32_t get_u32(const char* p) {
  auto byte = [p](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
  return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

// Walks a body front to back; every read is checked against what is left, so a lying length can
// never reach past the end.
struct BodyReader {
  std::string_view rest;

  bool read_u32(std::uint32_t& value) {
    if (rest.size() < 4) return false;
    value = get_u32(rest.data());
    rest.remove_prefix(4);
    return true;
  }

  bool read_bytes(std::string& out) {
    std::uint32_t length = 0;
    if (!read_u32(length) || length > rest.size()) return false;
    out.assign(rest.substr(0, length));
    rest.remove_prefix(length);
    return true;
  }
};

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

std::expected<std::string, std::string> encode_launch_message(const LaunchMessage& message) {
  if (message.arguments.size() > kMaxLaunchArguments) {
    return std::unexpected("the launch carries " + std::to_string(message.arguments.size()) +
                           " arguments, more than the " + std::to_string(kMaxLaunchArguments) + " allowed");
  }
  if (holds_nul(message.working_folder)) return std::unexpected("the working folder holds a NUL byte");

  // Summed piece by piece against the limit, so no length can wrap before it is compared.
  std::size_t body_size = 4 + 4;
  auto add = [&body_size](std::size_t field) {
    if (field > kMaxLaunchBodyBytes - body_size) return false;
    body_size += field;
    return true;
  };
  bool fits = add(message.working_folder.size());
  for (std::size_t i = 0; fits && i < message.arguments.size(); ++i) {
    if (holds_nul(message.arguments[i])) {
      return std::unexpected("argument " + std::to_string(i) + " holds a NUL byte");
    }
    fits = add(4) && add(message.arguments[i].size());
  }
  if (!fits) {
    return std::unexpected("the launch message would be larger than the " +
                           std::to_string(kMaxLaunchBodyBytes) + " bytes allowed");
  }

  std::string frame;
  frame.reserve(kLaunchHeaderBytes + body_size);
  frame.append(kTag.data(), kTag.size());
  frame.push_back(static_cast<char>(kLaunchVersion));
  put_u32(frame, static_cast<std::uint32_t>(body_size));
  put_u32(frame, static_cast<std::uint32_t>(message.working_folder.size()));
  frame.append(message.working_folder);
  put_u32(frame, static_cast<std::uint32_t>(message.arguments.size()));
  for (const std::string& argument : message.arguments) {
    put_u32(frame, static_cast<std::uint32_t>(argument.size()));
    frame.append(argument);
  }
  return frame;
}

std::expected<std::size_t, std::string> decode_launch_header(
    std::span<const char, kLaunchHeaderBytes> header) {
  if (std::string_view(header.data(), kTag.size()) != std::string_view(kTag.data(), kTag.size())) {
    return std::unexpected("the launch message does not start with its tag");
  }
  auto version = static_cast<std::uint8_t>(header[3]);
  if (version != kLaunchVersion) {
    return std::unexpected("the launch message has version " + std::to_string(version) + ", not " +
                           std::to_string(kLaunchVersion));
  }
  std::uint32_t body_size = get_u32(header.data() + 4);
  if (body_size > kMaxLaunchBodyBytes) {
    return std::unexpected("the launch message announces " + std::to_string(body_size) +
                           " bytes, more than the " + std::to_string(kMaxLaunchBodyBytes) + " allowed");
  }
  return static_cast<std::size_t>(body_size);
}

std::expected<LaunchMessage, std::string> decode_launch_body(std::string_view body) {
  if (body.size() > kMaxLaunchBodyBytes) {
    return std::unexpected("the launch message is larger than the " + std::to_string(kMaxLaunchBodyBytes) +
                           " bytes allowed");
  }
  BodyReader reader{body};
  LaunchMessage message;
  if (!reader.read_bytes(message.working_folder)) return std::unexpected("the launch message is truncated");
  if (holds_nul(message.working_folder)) return std::unexpected("the working folder holds a NUL byte");

  std::uint32_t count = 0;
  if (!reader.read_u32(count)) return std::unexpected("the launch message is truncated");
  if (count > kMaxLaunchArguments) {
    return std::unexpected("the launch carries " + std::to_string(count) + " arguments, more than the " +
                           std::to_string(kMaxLaunchArguments) + " allowed");
  }
  // Every argument takes at least its 4-byte length, so a count the body cannot hold is refused
  // before anything is reserved for it.
  if (count > reader.rest.size() / 4) return std::unexpected("the launch message is truncated");
  message.arguments.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string argument;
    if (!reader.read_bytes(argument)) return std::unexpected("the launch message is truncated");
    if (holds_nul(argument)) return std::unexpected("argument " + std::to_string(i) + " holds a NUL byte");
    message.arguments.push_back(std::move(argument));
  }
  if (!reader.rest.empty()) {
    return std::unexpected("the launch message has " + std::to_string(reader.rest.size()) +
                           " bytes after its end");
  }
  return message;
}

std::expected<LaunchMessage, std::string> decode_launch_message(std::string_view frame) {
  if (frame.size() < kLaunchHeaderBytes) return std::unexpected("the launch message is truncated");
  auto body_size =
      decode_launch_header(std::span<const char, kLaunchHeaderBytes>(frame.data(), kLaunchHeaderBytes));
  if (!body_size) return std::unexpected(body_size.error());
  std::string_view body = frame.substr(kLaunchHeaderBytes);
  if (body.size() < *body_size) return std::unexpected("the launch message is truncated");
  if (body.size() > *body_size) {
    return std::unexpected("the launch message has " + std::to_string(body.size() - *body_size) +
                           " bytes after its end");
  }
  return decode_launch_body(body);
}

}  // namespace glintmere::shell

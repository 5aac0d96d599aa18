#pragma once
// The Share tool's own errors and its log.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/extension/extension_system.hpp"
#include "platform/log.hpp"

namespace glintmere::share {

inline constexpr std::int64_t kShareErrorCode = 1;
inline constexpr std::string_view kLogCategory = "extension";

// The texts the tool makes itself.
inline constexpr std::string_view kNoContainerText = "The Glintmere app group container is not available.";
inline constexpr std::string_view kNothingToSendText = "Nothing in this share can be sent with Glintmere.";
inline constexpr std::string_view kUnreadableLinkText = "A shared link could not be read.";
inline constexpr std::string_view kUnreadableItemText = "A shared item could not be read.";
inline constexpr std::string_view kUnreadableImageText = "A shared image could not be read.";
inline constexpr std::string_view kNotHandedText = "The share could not be handed to Glintmere.";

// The text for a share whose record would take `record_bytes`, more than the `max_bytes` the program
// reads.
std::string too_long_text(std::uint64_t record_bytes, std::uint64_t max_bytes);

// The tool's bundle identifier, read from its bundle; empty for a bare executable.
std::string share_identifier(const platform::extension::ExtensionSystem& system);

// An error of the tool's own: its bundle identifier as domain, code 1, `message` as its text.
platform::Error GlintmereShareError(const platform::extension::ExtensionSystem& system, std::string_view message);

// The tool's log: its bundle identifier as subsystem, category "extension"; made once per process.
const platform::LogHandle& GlintmereShareLog(const platform::extension::ExtensionSystem& system);

// How a value that is not there reads in a log line.
inline constexpr std::string_view kNullText = "(null)";

}  // namespace glintmere::share

#pragma once
// The input items of a share given on the command line, with item providers that load from the
// files, the URLs and the standard input named there.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/extension/command_line.hpp"
#include "platform/extension/item_provider.hpp"
#include "platform/share_limits.hpp"

namespace glintmere::platform::extension {

// The most the standard input may hold: a share takes no file larger than this, so more data is of no
// use to it. Loading larger data fails with data_too_large_error() (item_provider.hpp), which the share
// skips; no more than one byte past the limit is read, so an endless stream ends there too.
inline constexpr std::size_t kMaxStandardInputBytes = kMaxShareFileBytes;

// One input item holding the invocation's title, text and attachments. The standard input is read
// here, at once, only when its type must be told from its bytes (no --type); otherwise it is read
// when an attachment's data is first loaded. The error says why the standard input could not be read.
std::expected<std::vector<ExtensionItem>, std::string> command_line_items(const Invocation& invocation);

// The type of data told from its first bytes and the name its sharer suggests (shared-mime-info's
// magic and globs); public.data when neither tells more.
UTType type_of_data(std::span<const std::uint8_t> data, const std::optional<std::string>& name);

}  // namespace glintmere::platform::extension

#pragma once
// Writing a small file of the tool's own in one go.
#include <expected>
#include <filesystem>
#include <string_view>

#include "platform/error.hpp"

namespace glintmere::share {

enum class Existing { Replace, Refuse };

// Writes `bytes` to `file` (readable and writable by the user only; a link there is not followed),
// replacing an existing file or refusing to. A file left half-written by a failed write is removed
// only when this call made it. The error names the file and says why.
std::expected<void, platform::Error> write_file(const std::filesystem::path& file, std::string_view bytes,
                                                Existing existing);

}  // namespace glintmere::share

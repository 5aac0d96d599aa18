#pragma once
// A URL as shared items carry one: its text and, for a file URL, the local file it names.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace glintmere::platform::extension {

struct URL {
  std::string absolute_string;                     // the serialised URL
  std::optional<std::filesystem::path> file_path;  // for a file URL on this machine: the path it names
  bool operator==(const URL&) const = default;
};

// An absolute URL (WHATWG URL Standard); none for a relative reference or text that is no URL. A
// "file:" URL of this machine (no host, or "localhost") also gets its path.
std::optional<URL> url_with_string(std::string_view text);

// The file URL of an absolute path.
URL file_url_with_path(const std::filesystem::path& path);

// The URL written in `data` (UTF-8 text, white space around it ignored); none when it holds none.
std::optional<URL> url_with_data_representation(std::span<const std::uint8_t> data);

// The last component of the URL's path, percent-decoded for a file URL (the file's name); "/" for a
// path that is only "/", empty for none.
std::string last_path_component(const URL& url);

}  // namespace glintmere::platform::extension

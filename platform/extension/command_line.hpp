#pragma once
// The Share tool's command line: what is shared, as a file manager or a person gives it.
//
//   GlintmereShare [--title TEXT] [--text TEXT] [--type TYPE] [--name NAME] [--] [FILE | URL | -]...
//
// Each FILE (a path, or a file: URL as desktop launchers pass them) and each URL becomes an
// attachment of the one input item, in order; "-" is data read from standard input, of the type
// --type names (a MIME type or a type identifier such as public.image) or, without --type, of the
// type its bytes and --name show; --name is the file name its sharer suggests. --title and --text
// are the item's title and content text.
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/extension/uttype.hpp"
#include "platform/extension/url_item.hpp"

namespace glintmere::platform::extension {

struct AttachmentArgument {
  enum class Kind { File, Link, StandardInput };
  Kind kind = Kind::File;
  std::filesystem::path file;  // Kind::File: an absolute path
  URL link;                    // Kind::Link
  bool operator==(const AttachmentArgument&) const = default;
};

struct Invocation {
  bool help = false;
  std::optional<std::string> title;
  std::optional<std::string> text;
  std::optional<UTType> type;       // of the standard input
  std::optional<std::string> name;  // suggested for the standard input
  std::vector<AttachmentArgument> attachments;
};

// `text` for one line of a terminal: every control character (C0 and DEL) written as "\xNN", so
// that text from outside can neither break the line nor steer the terminal.
std::string one_line(std::string_view text);

// The usage text, ending in a line break.
std::string usage_text(std::string_view program);

// The arguments after the program's name. A path that names an existing file is a file even when it
// looks like a URL ("a:b"); relative paths are taken from `working_folder`. The error is one line
// for people.
std::expected<Invocation, std::string> parse_command_line(std::span<const std::string> arguments,
                                                          const std::filesystem::path& working_folder);

}  // namespace glintmere::platform::extension

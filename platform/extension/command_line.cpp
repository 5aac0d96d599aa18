#include "platform/extension/command_line.hpp"

#include <sys/stat.h>

#include <utility>

#include "platform/unicode.hpp"

namespace glintmere::platform::extension {
namespace {

constexpr std::string_view kValueOptions[] = {"--title", "--text", "--type", "--name"};

// `text` in double quotes for a one-line message, its own quotes escaped.
std::string in_quotes(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    if (c == '"') escaped += '\\';
    escaped += c;
  }
  return "\"" + one_line(escaped) + "\"";
}

bool path_exists(const std::filesystem::path& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

// RFC 3986 scheme followed by ":".
bool looks_like_url(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!is_alpha(text.front())) return false;
  for (char c : text.substr(0, colon))
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  return true;
}

std::expected<AttachmentArgument, std::string> attachment(const std::string& argument,
                                                          const std::filesystem::path& working_folder) {
  const std::filesystem::path path = working_folder / argument;  // an absolute argument stays as it is
  if (argument.empty()) return std::unexpected("an empty argument names no file");
  if (path_exists(path) || !looks_like_url(argument))
    return AttachmentArgument{AttachmentArgument::Kind::File, path.lexically_normal(), {}};
  auto url = url_with_string(argument);
  if (!url) return std::unexpected(in_quotes(argument) + " is neither a file nor a URL");
  if (url->absolute_string.starts_with("file:")) {
    if (!url->file_path) return std::unexpected(in_quotes(argument) + " is not a file on this machine");
    return AttachmentArgument{AttachmentArgument::Kind::File, url->file_path->lexically_normal(), {}};
  }
  return AttachmentArgument{AttachmentArgument::Kind::Link, {}, std::move(*url)};
}

}  // namespace

std::string one_line(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string usage_text(std::string_view program) {
  return "usage: " + std::string(program) +
         " [--title TEXT] [--text TEXT] [--type TYPE] [--name NAME] [--] [FILE | URL | -]...\n"
         "Hands files, links and text to Glintmere as a new message.\n"
         "  FILE, URL     a file (a path or a file: URL) or a link to share\n"
         "  -             data read from standard input\n"
         "  --title TEXT  the share's title (its first line becomes the subject)\n"
         "  --text TEXT   the share's text\n"
         "  --type TYPE   the type of the data on standard input: a MIME type (image/png) or a type\n"
         "                identifier (public.image); without it, the data's own bytes tell\n"
         "  --name NAME   the file name for the data on standard input\n";
}

std::expected<Invocation, std::string> parse_command_line(std::span<const std::string> arguments,
                                                          const std::filesystem::path& working_folder) {
  Invocation invocation;
  bool options_done = false;
  bool standard_input = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!options_done && argument == "--") {
      options_done = true;
      continue;
    }
    if (!options_done && (argument == "--help" || argument == "-h")) {
      invocation.help = true;
      continue;
    }
    if (!options_done && argument.starts_with("--")) {
      std::string_view option = argument;
      std::optional<std::string> value;
      if (const auto equals = option.find('='); equals != std::string_view::npos) {
        value = std::string(option.substr(equals + 1));
        option = option.substr(0, equals);
      }
      bool known = false;
      for (std::string_view each : kValueOptions) known = known || each == option;
      if (!known) return std::unexpected("unknown option " + in_quotes(option));
      if (!value) {
        if (i + 1 == arguments.size()) return std::unexpected(std::string(option) + " needs a value");
        value = arguments[++i];
      }
      if (option == "--title") invocation.title = valid_utf8(*value);
      if (option == "--text") invocation.text = valid_utf8(*value);
      if (option == "--name") invocation.name = valid_utf8(*value);
      if (option == "--type") {
        invocation.type = type_with_identifier(*value);
        if (!invocation.type) return std::unexpected(in_quotes(*value) + " is not a MIME type or a type identifier");
      }
      continue;
    }
    if (argument == "-") {
      if (standard_input) return std::unexpected("standard input can be shared only once");
      standard_input = true;
      invocation.attachments.push_back(AttachmentArgument{AttachmentArgument::Kind::StandardInput, {}, {}});
      continue;
    }
    auto item = attachment(argument, working_folder);
    if (!item) return std::unexpected(std::move(item.error()));
    invocation.attachments.push_back(std::move(*item));
  }
  if (!standard_input && (invocation.type || invocation.name))
    return std::unexpected("--type and --name describe the data on standard input, which is not shared (-)");
  return invocation;
}

}  // namespace glintmere::platform::extension

#include "platform/dock_tile/managed_desktop_entry.hpp"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

#include "platform/dock_tile/record_fields.hpp"
#include "platform/extension/image.hpp"
#include "shell/files/read_file.hpp"
#include "shell/files/replace_file.hpp"

namespace glintmere::platform {
namespace {

namespace fs = std::filesystem;

// An entry and its record are a few hundred bytes; an image the host writes is a PNG of a tile.
// Anything larger at one of these names is not what the install or the host put there.
constexpr std::uint64_t kMaxEntryBytes = 64 * 1024;
constexpr std::uint64_t kMaxRecordBytes = 64 * 1024;
constexpr std::uint64_t kMaxIconBytes = 16 * 1024 * 1024;

constexpr char kDesktopEntryGroup[] = "[Desktop Entry]";

void say(const std::string& line) { std::fprintf(stderr, "[dock host] %s\n", line.c_str()); }

struct Digest {
  std::uint64_t size = 0;
  std::string sha256;
  bool operator==(const Digest&) const = default;
};

Digest digest_of(std::string_view bytes) { return {bytes.size(), sha256_hex(bytes)}; }

std::string digest_words(const Digest& digest) { return std::to_string(digest.size) + " " + digest.sha256; }

bool parse_digest(std::string_view size, std::string_view sha256, Digest& out) {
  if (!parse_number(size, out.size) || !is_sha256_hex(sha256)) return false;
  out.sha256 = sha256;
  return true;
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Where the Icon= line of the [Desktop Entry] group lies in an entry's text: from its first
// character to its end, the line feed (and a carriage return before it) left out.
struct LineSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// A line's key as GKeyFile reads it: white space around the key and before "=" is not part of it.
std::string_view key_of(std::string_view line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return {};
  std::string_view key = line.substr(0, equals);
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!key.empty() && blank(key.front())) key.remove_prefix(1);
  while (!key.empty() && blank(key.back())) key.remove_suffix(1);
  return key;
}

// The one Icon= line of the one [Desktop Entry] group; none when there is no such group or line, or
// more than one, where changing "the" icon would be a guess.
std::optional<LineSpan> icon_line_of(std::string_view text) {
  int groups = 0;
  int icons = 0;
  bool inside = false;
  LineSpan found;
  for (std::size_t begin = 0; begin < text.size();) {
    std::size_t end = text.find('\n', begin);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    if (end > begin && text[end - 1] == '\r') --end;
    const std::string_view line = text.substr(begin, end - begin);
    if (line.starts_with('[')) {
      inside = line == kDesktopEntryGroup;
      groups += inside ? 1 : 0;
    } else if (inside && key_of(line) == "Icon") {
      ++icons;
      found = {begin, end};
    }
    begin = next;
  }
  if (groups != 1 || icons != 1) return std::nullopt;
  return found;
}

std::string with_line(std::string_view text, LineSpan span, std::string_view line) {
  std::string changed(text.substr(0, span.begin));
  changed += line;
  changed += text.substr(span.end);
  return changed;
}

// Desktop Entry Specification, "Possible value types": a string value writes a backslash, a line
// feed, a tab and a carriage return as \\, \n, \t and \r, and a leading space as \s.
std::string string_value(std::string_view text) {
  std::string value;
  for (const char c : text) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      case ' ':
        value += value.empty() ? "\\s" : " ";
        break;
      default:
        value += c;
    }
  }
  return value;
}

// The entry's record: the bytes the entry may hold, and what the install wrote.
struct Record {
  std::vector<Digest> entries;
  Digest installed;
  std::string installed_line;
  bool operator==(const Record&) const = default;
};

// Any line out of shape, or an item missing or twice, makes the record none: the entry is then not
// handed over.
std::optional<Record> parse_record(std::string_view text) {
  const auto lines = record_lines(text);
  if (!lines) return std::nullopt;
  Record record;
  bool installed = false;
  bool installed_line = false;
  for (const std::string_view line : *lines) {
    const std::vector<std::string_view> words = words_of(line);
    if (words.size() >= 2 && words[0] == "installed-line") {
      const std::string_view rest = line.substr(words[0].size() + 1);
      if (installed_line || key_of(rest) != "Icon" || rest.find('\r') != std::string_view::npos) return std::nullopt;
      record.installed_line = rest;
      installed_line = true;
      continue;
    }
    Digest digest;
    if (words.size() != 3 || !parse_digest(words[1], words[2], digest)) return std::nullopt;
    if (words[0] == "entry") {
      record.entries.push_back(std::move(digest));
    } else if (words[0] == "installed" && !installed) {
      record.installed = std::move(digest);
      installed = true;
    } else {
      return std::nullopt;
    }
  }
  if (record.entries.empty() || !installed || !installed_line) return std::nullopt;
  return record;
}

std::string record_text(const Record& record) {
  std::string text;
  for (const Digest& entry : record.entries) text += "entry " + digest_words(entry) + "\n";
  text += "installed " + digest_words(record.installed) + "\n";
  text += "installed-line " + record.installed_line + "\n";
  return text;
}

bool write_file(const fs::path& path, std::string_view bytes) {
  if (auto written = files::replace_file(path, bytes, 0644); !written) {
    say(written.error());
    return false;
  }
  return true;
}

// An entry the host may change, as it was read.
struct Handed {
  std::string text;
  Record record;
  LineSpan icon_line;
};

// The entry and its record when the entry is handed over to the host; none otherwise, without a word:
// an entry that is not the host's is the usual case for a system-wide install.
std::optional<Handed> handed_over(const fs::path& entry) {
  struct stat status {};
  if (::lstat(entry.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) return {};
  // Replaced by a rename: the entry's folder must take a new file as well.
  if (::access(entry.c_str(), W_OK) != 0 || ::access(entry.parent_path().c_str(), W_OK | X_OK) != 0) return {};
  auto bytes = files::read_regular_file(entry, kMaxEntryBytes);
  auto record_bytes = files::read_regular_file(managed_entry_record(entry), kMaxRecordBytes);
  if (!bytes || !record_bytes) return {};
  std::optional<Record> record = parse_record(as_text(*record_bytes));
  if (!record) return {};
  std::string text(as_text(*bytes));
  if (std::find(record->entries.begin(), record->entries.end(), digest_of(text)) == record->entries.end()) return {};
  const std::optional<LineSpan> line = icon_line_of(text);
  if (!line) return {};
  return Handed{std::move(text), std::move(*record), *line};
}

// Moves the entry from what was read to `next`: the record first takes both, so that a crash between
// the two writes leaves the entry handed over either way.
bool change_entry(const fs::path& entry, const Handed& handed, const std::string& next) {
  if (next == handed.text) return true;
  const Digest now = digest_of(handed.text);
  const Digest coming = digest_of(next);
  Record during = handed.record;
  during.entries = {now, coming};
  if (!write_file(managed_entry_record(entry), record_text(during))) return false;
  if (!write_file(entry, next)) return false;
  Record done = during;
  done.entries = {coming};
  write_file(managed_entry_record(entry), record_text(done));
  return true;
}

// The images the host made in its folder, each named by its content: "<sha256>.png". Their record,
// "<folder>/.images", lists "<size> <sha256>" for each. A record out of shape knows of none.
fs::path images_record(const fs::path& folder) { return folder / ".images"; }
fs::path image_file(const fs::path& folder, const Digest& image) { return folder / (image.sha256 + ".png"); }

std::vector<Digest> read_images(const fs::path& folder) {
  auto bytes = files::read_regular_file(images_record(folder), kMaxRecordBytes);
  if (!bytes) return {};
  const auto lines = record_lines(as_text(*bytes));
  if (!lines) return {};
  std::vector<Digest> images;
  for (const std::string_view line : *lines) {
    const std::vector<std::string_view> words = words_of(line);
    Digest image;
    if (words.size() != 2 || !parse_digest(words[0], words[1], image)) return {};
    images.push_back(std::move(image));
  }
  return images;
}

bool write_images(const fs::path& folder, const std::vector<Digest>& images) {
  if (images.empty()) {
    std::error_code error;
    fs::remove(images_record(folder), error);
    return !error;
  }
  std::string text;
  for (const Digest& image : images) text += digest_words(image) + "\n";
  return write_file(images_record(folder), text);
}

// Whether the file at `path` still holds what the host wrote there.
bool holds(const fs::path& path, const Digest& digest) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<std::uint64_t>(status.st_size) != digest.size)
    return false;
  auto bytes = files::read_regular_file(path, kMaxIconBytes);
  return bytes && digest_of(as_text(*bytes)) == digest;
}

bool exists_at(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

// Removes every image of the host's but `kept`, each only while it holds what the host wrote;
// someone else's file at that name now, or none, is no longer the host's to remove.
void remove_images_but(const fs::path& folder, const Digest* kept) {
  const std::vector<Digest> images = read_images(folder);
  std::vector<Digest> left;
  for (const Digest& image : images) {
    const bool keep = kept != nullptr && image == *kept;
    if (keep || (holds(image_file(folder, image), image) && ::unlink(image_file(folder, image).c_str()) != 0))
      left.push_back(image);
  }
  if (left != images) write_images(folder, left);
}

}  // namespace

std::optional<fs::path> session_desktop_entry(const fs::path& data_home, const std::vector<fs::path>& data_dirs,
                                              std::string_view identifier) {
  const std::string name = std::string(identifier) + ".desktop";
  if (exists_at(data_home / "applications" / name)) return data_home / "applications" / name;
  for (const fs::path& folder : data_dirs)
    if (exists_at(folder / "applications" / name)) return folder / "applications" / name;
  return std::nullopt;
}

fs::path managed_entry_record(const fs::path& entry) {
  return entry.parent_path() / ("." + entry.filename().string() + ".managed");
}

fs::path entry_icon_folder(const fs::path& data_home, std::string_view identifier) {
  return data_home / (std::string(identifier) + ".dockhost");
}

bool show_icon_in_entry(const fs::path& entry, const fs::path& icon_folder, std::span<const std::uint8_t> png) {
  const std::optional<Handed> handed = handed_over(entry);
  if (!handed) return false;
  auto image = extension::image_with_data_as_file(png);
  if (!image) return false;
  const std::optional<std::vector<std::uint8_t>> bytes = extension::png_representation(*image);
  if (!bytes) return false;

  const Digest shown = digest_of(as_text(*bytes));
  const fs::path file = image_file(icon_folder, shown);
  const std::string path = file.string();
  if (!file.is_absolute() || !g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) {
    say("a desktop entry cannot name " + path);
    return false;
  }
  std::vector<Digest> images = read_images(icon_folder);
  const bool recorded = std::find(images.begin(), images.end(), shown) != images.end();
  if (!recorded || !holds(file, shown)) {
    if (exists_at(file)) {
      say(path + " is not the dock host's own; the entry keeps its icon");
      return false;
    }
    // Recorded before it is written, so that it is known as the host's whatever comes between.
    std::error_code ignored;
    fs::create_directories(icon_folder, ignored);
    if (!recorded) images.push_back(shown);
    if (!write_images(icon_folder, images) || !write_file(file, as_text(*bytes))) return false;
  }
  const std::string next = with_line(handed->text, handed->icon_line, "Icon=" + string_value(path));
  if (!change_entry(entry, *handed, next)) return false;
  remove_images_but(icon_folder, &shown);
  return next != handed->text;
}

bool restore_installed_entry(const fs::path& entry, const fs::path& icon_folder) {
  const std::optional<Handed> handed = handed_over(entry);
  if (!handed) return false;
  const std::string installed = with_line(handed->text, handed->icon_line, handed->record.installed_line);
  if (digest_of(installed) != handed->record.installed) {
    say(entry.string() + " cannot be put back as it was installed");
    return false;
  }
  if (!change_entry(entry, *handed, installed)) return false;
  remove_images_but(icon_folder, nullptr);
  return installed != handed->text;
}

}  // namespace glintmere::platform

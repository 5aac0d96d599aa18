#include "platform/dock_tile/icon_theme_override.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/dock_tile/record_fields.hpp"
#include "platform/extension/image.hpp"
#include "shell/files/read_file.hpp"
#include "shell/files/replace_file.hpp"

namespace glintmere::platform {
namespace {

namespace fs = std::filesystem;

// A record lists a few dozen short lines; an icon the override writes is a PNG of at most 512 x 512
// pixels. Anything larger at one of its names was not written by it.
constexpr std::uint64_t kMaxRecordBytes = 64 * 1024;
constexpr std::uint64_t kMaxIconBytes = 16 * 1024 * 1024;

// One file the override wrote: its size and digest. `current` files hold the image the record names;
// the others are what a change left in place until it is done, so that a change cut short by a crash
// still leaves every file recognisable as the override's own.
struct Written {
  int side = 0;
  std::uint64_t size = 0;
  std::string digest;
  bool current = true;
};

struct Record {
  std::string source;  // the digest of the image shown; empty when none is
  std::vector<Written> files;
};

bool is_side(int side) {
  return std::find(std::begin(kOverrideSides), std::end(kOverrideSides), side) != std::end(kOverrideSides);
}

// The text, line by line: "source <digest>", then "<side> <size> <digest>" for each current file and
// "old <side> <size> <digest>" for each earlier one. Any line out of shape makes the record count as
// none, so that no file counts as the override's own.
Record parse_record(std::string_view text) {
  const auto lines = record_lines(text);
  if (!lines) return {};
  Record record;
  for (const std::string_view line : *lines) {
    std::vector<std::string_view> words = words_of(line);
    if (words.size() == 2 && words[0] == "source" && is_sha256_hex(words[1])) {
      record.source = words[1];
      continue;
    }
    Written file;
    if (words.size() == 4 && words[0] == "old") {
      file.current = false;
      words.erase(words.begin());
    }
    if (words.size() != 3 || !parse_number(words[0], file.side) || !is_side(file.side) ||
        !parse_number(words[1], file.size) || !is_sha256_hex(words[2]))
      return {};
    file.digest = words[2];
    record.files.push_back(std::move(file));
  }
  return record;
}

std::string record_text(const Record& record) {
  std::string text;
  if (!record.source.empty()) text += "source " + record.source + "\n";
  for (const Written& file : record.files)
    text += std::string(file.current ? "" : "old ") + std::to_string(file.side) + " " + std::to_string(file.size) +
            " " + file.digest + "\n";
  return text;
}

Record read_record(const fs::path& path) {
  auto bytes = files::read_regular_file(path, kMaxRecordBytes);
  if (!bytes) return {};
  return parse_record(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

bool write_record(const fs::path& path, const Record& record) {
  std::error_code ignored;
  if (record.files.empty()) return fs::remove(path, ignored) || !fs::exists(path, ignored);
  fs::create_directories(path.parent_path(), ignored);
  if (auto written = files::replace_file(path, record_text(record), 0666, files::Durability::Cached); !written) {
    std::fprintf(stderr, "[dock host] %s\n", written.error().c_str());
    return false;
  }
  return true;
}

// What lies at one of the override's names.
struct Found {
  bool present = false;        // anything at all, a link or a folder too
  std::optional<Written> own;  // the override's file it still is, when it is
};

Found look_at(const fs::path& path, int side, const Record& record) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return {errno != ENOENT, std::nullopt};
  Found found{true, std::nullopt};
  if (!S_ISREG(status.st_mode)) return found;
  const auto size = static_cast<std::uint64_t>(status.st_size);
  const bool any = std::any_of(record.files.begin(), record.files.end(),
                               [&](const Written& file) { return file.side == side && file.size == size; });
  if (!any) return found;
  auto bytes = files::read_regular_file(path, kMaxIconBytes);
  if (!bytes) return found;
  const std::string digest = sha256_hex(*bytes);
  for (const Written& file : record.files)
    if (file.side == side && file.size == bytes->size() && file.digest == digest) found.own = file;
  return found;
}

// The theme folder's time stamp in whole seconds, as lookups compare it; none without the folder.
std::optional<time_t> theme_stamp(const fs::path& theme) {
  struct stat status {};
  if (::stat(theme.c_str(), &status) != 0) return std::nullopt;
  return status.st_mtim.tv_sec;
}

// Moves the theme folder's time stamp to now, or a second past the one it had before the change
// began (writing the record inside it sets it to now meanwhile): lookups compare whole seconds, and a
// change within the second of their last look must still show.
void mark_theme_changed(const fs::path& theme, std::optional<time_t> before) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const time_t stamp = before ? std::max(now.tv_sec, *before + 1) : now.tv_sec;
  const timespec times[2] = {{0, UTIME_OMIT}, {stamp, 0}};
  ::utimensat(AT_FDCWD, theme.c_str(), times, 0);
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

fs::path icon_theme_folder(const fs::path& data_home) { return data_home / "icons" / "hicolor"; }

fs::path icon_override_file(const fs::path& data_home, std::string_view icon_name, int side) {
  const std::string size = std::to_string(side) + "x" + std::to_string(side);
  return icon_theme_folder(data_home) / size / "apps" / (std::string(icon_name) + ".png");
}

fs::path icon_override_record(const fs::path& data_home, std::string_view icon_name) {
  return icon_theme_folder(data_home) / ("." + std::string(icon_name) + ".override");
}

bool show_icon_override(const fs::path& data_home, std::string_view icon_name, std::span<const std::uint8_t> png) {
  const fs::path record_path = icon_override_record(data_home, icon_name);
  const Record record = read_record(record_path);
  const std::string source = sha256_hex(png);
  const std::optional<time_t> stamp = theme_stamp(icon_theme_folder(data_home));

  // Which names are free or still the override's own; someone else's file keeps its size.
  struct Side {
    int side;
    fs::path path;
    Found found;
  };
  std::vector<Side> sides;
  bool up_to_date = record.source == source;
  for (const int side : kOverrideSides) {
    fs::path path = icon_override_file(data_home, icon_name, side);
    Found found = look_at(path, side, record);
    if (found.present && !found.own) continue;
    if (!found.own || !found.own->current) up_to_date = false;
    sides.push_back(Side{side, std::move(path), std::move(found)});
  }
  if (up_to_date) return false;

  auto image = extension::image_with_data(png);
  if (!image) return false;
  std::vector<std::pair<Side*, std::vector<std::uint8_t>>> planned;
  for (Side& side : sides) {
    auto bytes = extension::png_representation_at_size(*image, side.side, side.side);
    if (bytes) planned.emplace_back(&side, std::move(*bytes));
  }

  // First the record of both what is there and what is coming, then the files, then the record of
  // what is there now.
  Record during{source, {}};
  for (const auto& [side, bytes] : planned) {
    during.files.push_back(Written{side->side, bytes.size(), sha256_hex(bytes), true});
    if (side->found.own)
      during.files.push_back(Written{side->side, side->found.own->size, side->found.own->digest, false});
  }
  if (!write_record(record_path, during)) return false;

  Record done{source, {}};
  bool changed = false;
  for (const auto& [side, bytes] : planned) {
    Written file{side->side, bytes.size(), sha256_hex(bytes), true};
    if (side->found.own && side->found.own->digest == file.digest) {
      done.files.push_back(std::move(file));
      continue;
    }
    std::error_code ignored;
    fs::create_directories(side->path.parent_path(), ignored);
    if (auto written = files::replace_file(side->path, as_text(bytes), 0666, files::Durability::Cached); !written) {
      std::fprintf(stderr, "[dock host] %s\n", written.error().c_str());
      if (side->found.own)
        done.files.push_back(Written{side->side, side->found.own->size, side->found.own->digest, false});
      continue;
    }
    done.files.push_back(std::move(file));
    changed = true;
  }
  write_record(record_path, done);
  if (changed) mark_theme_changed(icon_theme_folder(data_home), stamp);
  return changed;
}

bool clear_icon_override(const fs::path& data_home, std::string_view icon_name) {
  const fs::path record_path = icon_override_record(data_home, icon_name);
  const Record record = read_record(record_path);
  const std::optional<time_t> stamp = theme_stamp(icon_theme_folder(data_home));
  Record left;
  bool changed = false;
  for (const int side : kOverrideSides) {
    const fs::path path = icon_override_file(data_home, icon_name, side);
    const Found found = look_at(path, side, record);
    if (!found.own) continue;
    if (::unlink(path.c_str()) == 0) {
      changed = true;
    } else {
      left.files.push_back(*found.own);
    }
  }
  write_record(record_path, left);
  if (changed) mark_theme_changed(icon_theme_folder(data_home), stamp);
  return changed;
}

}  // namespace glintmere::platform

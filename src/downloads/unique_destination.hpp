#pragma once
// A place of its own for a download in its folder: the name itself, else the name numbered "(1)" to
// "(999)", else numbered by the wall clock's milliseconds. The first free one is created there, empty
// and exclusively, before the web view writes a byte: from then on that name is the download's, and
// no file that was there, or that turns up meanwhile, is ever written over or removed.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_set>

namespace glintmere {

// Paths compared as paths compare, element by element (so "a//b" is "a/b"); the hash agrees with that.
struct PathHash {
  std::size_t operator()(const std::filesystem::path& path) const noexcept { return std::filesystem::hash_value(path); }
};

// The paths of the downloads under way, indexed so that a look-up costs the same however many there
// are. A path may be held more than once (a chosen path with no folder is not made unique): taking one
// download out leaves the others' hold on it.
using ReservedPaths = std::unordered_multiset<std::filesystem::path, PathHash>;

// The longest name of one folder entry, in bytes, on the file systems a home folder lives on.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// True when something is at `candidate` on disk (a symbolic link counts as itself, even one that
// points nowhere) or `candidate` is one of `reserved`, the paths of downloads under way. A failed
// look other than "nothing there" counts as free.
bool path_taken(const std::filesystem::path& candidate, const ReservedPaths& reserved);

enum class Claim {
  made,     // an empty file is at the path now, created by this call
  taken,    // something is there already (or at the web view's partial name beside it)
  refused,  // the folder takes no new file there (missing, read-only, full, name too long, ...)
};

// Creates an empty file at `path` (0666 less the umask) when nothing is there, not even a link that
// points nowhere, and nothing is at `path` followed by `partial_suffix`: the name under which the web
// view keeps a download's partial file beside its destination, and would move, or write through when
// it is a link, whatever it found there. An empty suffix: the web view keeps none.
Claim claim_destination(const std::filesystem::path& path, std::string_view partial_suffix);

// `name` is one path component. Tries, in order, `folder` joined with `name`, with "{stem} ({n}).{ext}"
// ("{stem} ({n})" for a name without extension) for n from 1 to 999, and with n the whole
// milliseconds since the Unix epoch on `wall_now`; skips each that `path_taken` reports, and gives the
// first one `claim_destination` made. Every name tried, with `partial_suffix` after it, fits in
// kMaxFileNameBytes: a longer stem is cut, never inside a character, and the extension is kept while
// it leaves room for the number. None when the folder refused a file or the last name was taken too.
std::optional<std::filesystem::path> unique_destination(
    const std::filesystem::path& folder, const std::filesystem::path& name, const ReservedPaths& reserved,
    std::string_view partial_suffix = {},
    const std::function<std::chrono::system_clock::time_point()>& wall_now = std::chrono::system_clock::now);

}  // namespace glintmere

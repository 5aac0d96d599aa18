#pragma once
// A free place for a download in its folder: the name itself, else the name numbered "(1)" to
// "(999)", else numbered by the wall clock's milliseconds.
#include <chrono>
#include <filesystem>
#include <functional>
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

// True when something is at `candidate` on disk (a symbolic link counts as itself, even one that
// points nowhere) or `candidate` is one of `reserved`, the paths of downloads under way. A failed
// look other than "nothing there" counts as free.
bool path_taken(const std::filesystem::path& candidate, const ReservedPaths& reserved);

// `name` is one path component. The result is `folder` joined with `name` when that is not taken;
// else with "{stem} ({n}).{ext}" ("{stem} ({n})" for a name without extension) for the first n from
// 1 to 999 that is not; else with n the whole milliseconds since the Unix epoch on `wall_now`,
// untested.
std::filesystem::path unique_destination(
    const std::filesystem::path& folder, const std::filesystem::path& name, const ReservedPaths& reserved,
    const std::function<std::chrono::system_clock::time_point()>& wall_now = std::chrono::system_clock::now);

}  // namespace glintmere

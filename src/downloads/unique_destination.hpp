#pragma once
// A free place for a download in its folder: the name itself, else the name numbered "(1)" to
// "(999)", else numbered by the wall clock's milliseconds.
#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

namespace glintmere {

// True when something is at `candidate` on disk (a symbolic link counts as itself, even one that
// points nowhere) or `candidate` is one of `reserved`, the paths of downloads under way. A failed
// look other than "nothing there" counts as free.
bool path_taken(const std::filesystem::path& candidate, const std::vector<std::filesystem::path>& reserved);

// `name` is one path component. The result is `folder` joined with `name` when that is not taken; else with "{stem} ({n}).{ext}" ("{stem} ({n})"
// for a name without extension) for the first n from 1 to 999 that is not; else with n the whole
// milliseconds since the Unix epoch on `wall_now`, untested.
std::filesystem::path unique_destination(
    const std::filesystem::path& folder, const std::filesystem::path& name,
    const std::vector<std::filesystem::path>& reserved,
    const std::function<std::chrono::system_clock::time_point()>& wall_now = std::chrono::system_clock::now);

}  // namespace glintmere

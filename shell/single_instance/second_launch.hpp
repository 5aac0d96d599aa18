#pragma once
// What the first instance does with a second launch.
#include <functional>
#include <string>
#include <vector>

namespace glintmere::shell {

// Receives the second launch's arguments (program path first) and working folder.
using SecondLaunchHandler = std::function<void(std::vector<std::string> args, std::string cwd)>;

// Runs a job elsewhere, typically by posting it to the async runtime's worker pool. It must queue the
// job and return, not run it: the second process is told its launch was taken as soon as this returns.
using LaunchExecutor = std::function<void(std::function<void()>)>;

}  // namespace glintmere::shell

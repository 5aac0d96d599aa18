#pragma once
// Sets up the single-instance guard while the shell is built: the first instance keeps listening for
// later launches; a later one hands its arguments over and ends the process with status 0.
#include <expected>
#include <memory>
#include <string>

#include "shell/facilities.hpp"

namespace glintmere::shell {

struct AppCore;

std::expected<void, std::string> start_single_instance(const std::shared_ptr<AppCore>& core,
                                                       const SingleInstanceOptions& options);

// The process's own arguments, program path first, as the kernel holds them.
std::vector<std::string> process_arguments();

}  // namespace glintmere::shell

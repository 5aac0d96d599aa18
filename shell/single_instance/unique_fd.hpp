#pragma once
#include "shell/files/unique_fd.hpp"

namespace glintmere::shell::single_instance {

using files::UniqueFd;

}  // namespace glintmere::shell::single_instance

#pragma once

#include "shell/assets.hpp"

namespace glintmere {

// The shell adds these to the page policy; the program uses the shell's own types for them.
using HashKind = shell::HashKind;
using HashSource = shell::HashSource;

}  // namespace glintmere

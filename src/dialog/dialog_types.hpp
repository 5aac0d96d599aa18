#pragma once
// The vocabulary of a native message alert, as the shell puts one up.
#include "shell/dialogs.hpp"

namespace glintmere {

using shell::DialogAnswer;
using shell::DialogButtons;
using shell::DialogLevel;

}  // namespace glintmere

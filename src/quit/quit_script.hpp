#pragma once
// The script that asks the page whether the program may end.
#include <string>

namespace glintmere {

// Dispatches the cancelable "glintmere:quit" on the page's window; unless a listener cancels it, the
// page at once tells the program it is ready.
std::string quit_script();

}  // namespace glintmere

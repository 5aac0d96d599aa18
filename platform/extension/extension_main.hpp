#pragma once
// The entry of a tool of the share kind: it reads the share from the command line (see
// command_line.hpp), makes the tool's view controller and loads its view, tells the controller (whose
// work then runs on the system queue), shows the view in a small window, and runs the main loop until
// the controller completes or cancels the request. Completing closes the window
// and ends with status 0; cancelling writes the error's text to standard error, shows it in a message
// dialog when there is a display, and ends with status 1. A command line it can not read ends with
// status 2 and the usage. Without a display the tool works the same, with no window.
#include <functional>
#include <memory>

#include "platform/extension/view_controller.hpp"

namespace glintmere::platform::extension {

using PrincipalFactory = std::function<std::unique_ptr<ViewController>()>;

int extension_main(int argc, char** argv, const PrincipalFactory& make_principal);

}  // namespace glintmere::platform::extension

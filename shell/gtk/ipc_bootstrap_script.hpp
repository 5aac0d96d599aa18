#pragma once
// The script every frame of every window gets at document start: the page's invoke function and the
// drag regions.
#include <string>

namespace glintmere::shell::gtk {

// Defines `window.__GLINTMERE_IPC__`, frozen, with one function `invoke(command, args)` that returns a
// promise: the command is POSTed to "glintmere-ipc://localhost/" + encodeURIComponent(command) with a
// JSON body (the args object, {} when omitted) or, for an ArrayBuffer or typed-array argument, its
// raw bytes. The promise resolves with the parsed JSON reply or, for a byte reply, an ArrayBuffer; it
// rejects with the error text (a string).
// Also: a primary-button press on an element with the attribute `data-glintmere-drag-region` (or
// inside one) starts moving the window, and a double-click there maximises or restores it.
const std::string& ipc_bootstrap_script();

}  // namespace glintmere::shell::gtk

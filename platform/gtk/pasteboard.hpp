#pragma once
// The general pasteboard: the desktop's clipboard (the CLIPBOARD selection), as GTK keeps it.
#include <string>

namespace glintmere::platform {

// Clears the clipboard and makes `text` its only content, offered as text in every form GTK knows.
// The content is also handed to the desktop's clipboard manager at once, where one runs, so it stays
// after the program ends. False when the clipboard refused to take it (no display). Main thread.
bool set_pasteboard_string(const std::string& text);

}  // namespace glintmere::platform

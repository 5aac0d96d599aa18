#pragma once
// Native message alerts for the GTK engine: a GtkMessageDialog with no parent window, shown without
// blocking the main loop and answered through a one-shot channel.
#include "shell/dialogs.hpp"

namespace glintmere::shell::gtk {

// Main thread only. Shows the alert and returns; `answer` receives the pressed button once the user
// presses one, or Cancel when the alert is closed without a button. An alert destroyed unanswered
// (the program ends under it) drops `answer` without a value.
void open_message_dialog(MessageDialogOptions options, runtime::Sender<DialogAnswer> answer);

}  // namespace glintmere::shell::gtk

#pragma once
// The folder picker and the save panel for the GTK engine: GtkFileChooserNative, which is the desktop
// portal's picker where the desktop asks for one and GTK's own file chooser otherwise. Modal over the
// parent window when it exists, never blocking the main loop.
#include "shell/file_dialogs.hpp"
#include "shell/gtk/engine.hpp"

namespace glintmere::shell::gtk {

// Main thread only. Opens the picker and returns; `answer` receives the chosen path or a cancel once
// the person answers. A picker that goes away unanswered drops `answer` without a value.
void open_folder_picker(Engine& engine, FolderPickerOptions options, runtime::Sender<PickedPath> answer);
void open_save_panel(Engine& engine, SavePanelOptions options, runtime::Sender<PickedPath> answer);

}  // namespace glintmere::shell::gtk

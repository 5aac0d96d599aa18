#include "shell/gtk/file_dialogs.hpp"

#include <utility>

namespace glintmere::shell::gtk {
namespace {

struct OpenPicker {
  runtime::Sender<PickedPath> answer;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* open = static_cast<OpenPicker*>(data);
  PickedPath picked;
  if (response == GTK_RESPONSE_ACCEPT) {
    // A pick that is no local file (a portal can offer remote places) is no path to write to.
    if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      picked = std::filesystem::path(file);
      g_free(file);
    }
  }
  open->answer.send(std::move(picked));
  // The reference taken at creation; the answer's holder goes with the last one.
  g_object_unref(dialog);
}

GtkWindow* parent_of(const Engine& engine, const std::optional<std::string>& label) {
  if (!label) return nullptr;
  const WebWindow* web = engine.find(*label);
  return web ? web->window : nullptr;
}

GtkFileChooserNative* make_chooser(const Engine& engine, const std::string& title,
                                   const std::optional<std::string>& parent, GtkFileChooserAction action,
                                   const char* accept_label) {
  GtkWindow* window = parent_of(engine, parent);
  GtkFileChooserNative* native = gtk_file_chooser_native_new(title.c_str(), window, action, accept_label, "_Cancel");
  // Over its window as a sheet is: the window waits while the question is open.
  if (window) gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  return native;
}

void start(GtkFileChooserNative* native, runtime::Sender<PickedPath> answer) {
  // The open picker owns its answer; an answer never sent reaches the waiting side as "nothing".
  auto* open = new OpenPicker{std::move(answer)};
  g_signal_connect_data(native, "response", G_CALLBACK(on_response), open,
                        [](gpointer data, GClosure*) { delete static_cast<OpenPicker*>(data); }, GConnectFlags{});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void set_start_folder(GtkFileChooserNative* native, const std::optional<std::filesystem::path>& folder) {
  // A folder that is gone leaves the chooser where it would start anyway.
  if (folder) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(native), folder->c_str());
}

}  // namespace

void open_folder_picker(Engine& engine, FolderPickerOptions options, runtime::Sender<PickedPath> answer) {
  GtkFileChooserNative* native = make_chooser(engine, options.title, options.parent_window,
                                              GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select");
  set_start_folder(native, options.start_folder);
  start(native, std::move(answer));
}

void open_save_panel(Engine& engine, SavePanelOptions options, runtime::Sender<PickedPath> answer) {
  GtkFileChooserNative* native =
      make_chooser(engine, options.title, options.parent_window, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save");
  // Choosing a file that exists is a question of its own, as in every save panel; the old file is
  // replaced only once the download has succeeded.
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(native), TRUE);
  set_start_folder(native, options.start_folder);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(native), options.file_name.c_str());
  start(native, std::move(answer));
}

}  // namespace glintmere::shell::gtk

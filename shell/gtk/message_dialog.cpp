#include "shell/gtk/message_dialog.hpp"

#include <gtk/gtk.h>

#include <cstring>
#include <utility>

namespace glintmere::shell::gtk {
namespace {

// Response ids of the two custom buttons; GTK's own ids are all negative.
constexpr gint kFirstButton = 1;
constexpr gint kSecondButton = 2;

struct OpenAlert {
  DialogButtons buttons;
  runtime::Sender<DialogAnswer> answer;
};

GtkMessageType message_type(DialogLevel level) {
  switch (level) {
    case DialogLevel::Info: return GTK_MESSAGE_INFO;
    case DialogLevel::Warning: return GTK_MESSAGE_WARNING;
    case DialogLevel::Error: return GTK_MESSAGE_ERROR;
  }
  return GTK_MESSAGE_OTHER;
}

DialogAnswer answer_for(const DialogButtons& buttons, gint response) {
  switch (response) {
    case GTK_RESPONSE_OK: return DialogAnswer::ok();
    case kFirstButton: return DialogAnswer::custom(buttons.first);
    case kSecondButton: return DialogAnswer::custom(buttons.second);
    default: return DialogAnswer::cancel();  // Escape or the window's close button: no button chosen
  }
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* alert = static_cast<OpenAlert*>(data);
  alert->answer.send(answer_for(alert->buttons, response));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// GTK complains on standard error about every dialog mapped without a parent window. An alert of this
// program belongs to no window on purpose, so that one complaint is dropped and every other message
// still goes to GLib's default handler.
void quiet_parentless_dialog_notice() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  g_log_set_handler(
      "Gtk", G_LOG_LEVEL_MESSAGE,
      [](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
        if (message && std::strstr(message, "mapped without a transient parent")) return;
        g_log_default_handler(domain, level, message, nullptr);
      },
      nullptr);
}

}  // namespace

void open_message_dialog(MessageDialogOptions options, runtime::Sender<DialogAnswer> answer) {
  quiet_parentless_dialog_notice();
  const bool custom = options.buttons.kind == DialogButtons::Kind::OkCancelCustom;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags{}, message_type(options.level),
                                             custom ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK, "%s", options.title.c_str());
  if (!dialog) {
    answer.send(DialogAnswer::cancel());
    return;
  }
  if (!options.message.empty())
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
  if (custom) {
    // Appended left to right: the default button ends up rightmost, where desktops put it.
    gtk_dialog_add_button(GTK_DIALOG(dialog), options.buttons.second.c_str(), kSecondButton);
    gtk_dialog_add_button(GTK_DIALOG(dialog), options.buttons.first.c_str(), kFirstButton);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kFirstButton);
  } else {
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  }
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);

  // The open alert owns its answer; destroying the alert frees it, and an answer never sent then
  // reaches the waiting side as "nothing".
  auto* alert = new OpenAlert{std::move(options.buttons), std::move(answer)};
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), alert,
                        [](gpointer data, GClosure*) { delete static_cast<OpenAlert*>(data); },
                        GConnectFlags{});
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace glintmere::shell::gtk

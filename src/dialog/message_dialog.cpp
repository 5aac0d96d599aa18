#include "src/dialog/message_dialog.hpp"

#include "src/dialog/ask_on_main_thread.hpp"
#include "src/dialog/dialog_waiter.hpp"
#include "src/quit/advance_quit.hpp"

namespace glintmere {

asio::awaitable<DialogAnswer> message_dialog(shell::AppHandle app, std::string title, std::string message,
                                             DialogButtons buttons, DialogLevel level) {
  // Nothing is asked of a person who has just quit the program.
  if (!not_quitting(app.state())) co_return DialogAnswer::cancel();
  MainThreadQuestion<DialogAnswer> show = [app, title = std::move(title), message = std::move(message),
                                           buttons = std::move(buttons), level](runtime::Sender<DialogAnswer> reply) {
    run_message_dialog(app, title, message, buttons, level, std::move(reply));
  };
  std::optional<DialogAnswer> answer = co_await ask_on_main_thread(app, std::move(show));
  co_return answer.value_or(DialogAnswer::cancel());
}

void run_message_dialog(const shell::AppHandle& app, std::string title, std::string message, DialogButtons buttons,
                        DialogLevel level, runtime::Sender<DialogAnswer> reply) {
  shell::PendingDialogAnswer pending =
      app.show_message_dialog({std::move(title), std::move(message), std::move(buttons), level});
  spawn_dialog_waiter(std::move(pending), std::move(reply));
}

}  // namespace glintmere

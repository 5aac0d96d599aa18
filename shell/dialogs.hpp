#pragma once
// Native message alerts: what one says, the buttons it offers, how grave it looks and what the user
// answered. An alert belongs to no window; its answer arrives later, through a one-shot channel, so
// the main thread never waits for the user.
#include <string>

#include "shell/runtime/oneshot.hpp"

namespace glintmere::shell {

enum class DialogLevel { Info, Warning, Error };

struct DialogButtons {
  enum class Kind { Ok, OkCancelCustom };
  Kind kind = Kind::Ok;
  // The two labels of OkCancelCustom; `first` is the default button (Return presses it).
  std::string first;
  std::string second;

  static DialogButtons ok() { return {}; }
  static DialogButtons ok_cancel_custom(std::string first, std::string second) {
    return {Kind::OkCancelCustom, std::move(first), std::move(second)};
  }
};

struct DialogAnswer {
  enum class Kind { Yes, No, Ok, Cancel, Custom };
  Kind kind = Kind::Cancel;
  std::string label;  // Custom: the label of the pressed button

  static DialogAnswer ok() { return {Kind::Ok, {}}; }
  static DialogAnswer cancel() { return {Kind::Cancel, {}}; }
  static DialogAnswer custom(std::string label) { return {Kind::Custom, std::move(label)}; }
  bool operator==(const DialogAnswer&) const = default;
};

struct MessageDialogOptions {
  std::string title;
  std::string message;  // the alert's description, under the title
  DialogButtons buttons;
  DialogLevel level = DialogLevel::Info;
};

// Resolves once the user presses a button: Ok for an Ok alert, Custom with the pressed label for
// OkCancelCustom, Cancel when the alert could not be shown or was closed without a button. It
// resolves with nothing when the alert went away unanswered (the program ended under it).
using PendingDialogAnswer = runtime::Receiver<DialogAnswer>;

}  // namespace glintmere::shell

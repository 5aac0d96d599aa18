#include "src/downloads/file_pickers.hpp"

#include <utility>

#include "src/dialog/dialog_waiter.hpp"

namespace glintmere {
namespace {

std::optional<std::string> main_window_label(const shell::AppHandle& app) {
  if (app.get_window("main")) return std::string("main");
  return std::nullopt;
}

}  // namespace

void show_folder_picker(const shell::AppHandle& app, std::optional<std::filesystem::path> start_folder,
                        runtime::Sender<shell::PickedPath> reply) {
  shell::PendingPickedPath pending = app.show_folder_picker(
      {"Choose a folder for these attachments", std::move(start_folder), main_window_label(app)});
  spawn_dialog_waiter(std::move(pending), std::move(reply));
}

void show_save_panel(const shell::AppHandle& app, std::string proposed_name,
                     std::optional<std::filesystem::path> start_folder, runtime::Sender<shell::PickedPath> reply) {
  shell::PendingPickedPath pending = app.show_save_panel(
      {"Save attachment", std::move(proposed_name), std::move(start_folder), main_window_label(app)});
  spawn_dialog_waiter(std::move(pending), std::move(reply));
}

}  // namespace glintmere

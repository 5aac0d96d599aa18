// The readers of the page commands' arguments, on whatever payload a page can send: the bytes as the
// IPC scheme reads them (JSON when they parse, raw bytes otherwise). Every reader answers without
// crashing; a refusal is the command table's argument error for its command, and what a reader takes
// is exactly what the payload holds under its keys.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/json/parse.hpp"
#include "src/commands/command_args.hpp"

namespace {

using glintmere::CommandCall;

[[noreturn]] void fail(const char* command, const char* what, std::string_view input) {
  std::fprintf(stderr, "%s: %s\n  input: \"%.*s\"\n", command, what, static_cast<int>(input.size()), input.data());
  std::abort();
}

// Whether the reader took the payload; a refusal must be the argument error of `command`.
template <class Args>
bool took(const char* command, const std::expected<Args, std::string>& read, std::string_view input) {
  if (read) return true;
  const std::string prefix = "invalid args `";
  if (read.error().compare(0, prefix.size(), prefix) != 0) fail(command, "refused without the argument error", input);
  if (read.error().find(std::string("` for command `") + command + "`: ") == std::string::npos)
    fail(command, "the argument error names another command", input);
  return false;
}

// The value the payload holds under `key`.
const nlohmann::json& value_at(const glintmere::shell::InvokeBody& body, const char* key) {
  return std::get<nlohmann::json>(body).at(key);
}

const std::string& string_at(const glintmere::shell::InvokeBody& body, const char* key) {
  return value_at(body, key).get_ref<const std::string&>();
}

void read_all(const glintmere::shell::InvokeBody& body, std::string_view input) {
  auto call = [&](const char* name) { return CommandCall{name, body}; };
  const auto notify = glintmere::read_notify_new_mail_args(call("notify_new_mail"));
  if (took("notify_new_mail", notify, input) &&
      (notify->title != string_at(body, "title") || notify->body != string_at(body, "body")))
    fail("notify_new_mail", "took other texts than the payload's", input);
  const auto unread = glintmere::read_set_unread_count_args(call("set_unread_count"));
  if (took("set_unread_count", unread, input) && value_at(body, "count") != unread->count)
    fail("set_unread_count", "took another count", input);
  const auto mode = glintmere::read_set_download_mode_args(call("set_download_mode"));
  if (took("set_download_mode", mode, input) && mode->mode != string_at(body, "mode"))
    fail("set_download_mode", "took another mode", input);
  const auto batch = glintmere::read_begin_download_batch_args(call("begin_download_batch"));
  if (took("begin_download_batch", batch, input) && batch->files.size() != value_at(body, "files").size())
    fail("begin_download_batch", "took another number of files", input);
  const auto save = glintmere::read_choose_save_path_args(call("choose_save_path"));
  if (took("choose_save_path", save, input) &&
      (save->url != string_at(body, "url") || save->filename != string_at(body, "filename")))
    fail("choose_save_path", "took other texts than the payload's", input);
  const auto icon = glintmere::read_set_app_icon_args(call("set_app_icon"));
  if (took("set_app_icon", icon, input) &&
      (icon->icon != string_at(body, "icon") || icon->style != string_at(body, "style")))
    fail("set_app_icon", "took other texts than the payload's", input);
  const auto level = glintmere::read_set_window_transparency_args(call("set_window_transparency"));
  if (took("set_window_transparency", level, input) && level->level != string_at(body, "level"))
    fail("set_window_transparency", "took another level", input);
  const auto login = glintmere::read_set_launch_at_login_args(call("set_launch_at_login"));
  if (took("set_launch_at_login", login, input) && value_at(body, "enabled") != login->enabled)
    fail("set_launch_at_login", "took another value", input);
  const auto theme = glintmere::read_set_window_theme_args(call("set_window_theme"));
  if (took("set_window_theme", theme, input) && theme->theme != string_at(body, "theme"))
    fail("set_window_theme", "took another theme", input);
  const auto file = glintmere::read_read_mail_file_args(call("read_mail_file"));
  if (took("read_mail_file", file, input) && file->id != string_at(body, "id"))
    fail("read_mail_file", "took another id", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = glintmere::json::parse(text);
  glintmere::shell::InvokeBody body;
  if (parsed)
    body = std::move(*parsed);
  else
    body = glintmere::shell::Bytes(data, data + size);
  read_all(body, text);
  return 0;
}

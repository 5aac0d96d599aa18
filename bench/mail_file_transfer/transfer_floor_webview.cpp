// transfer_floor_webview: the floor of handing a shared file's bytes to the page. One GTK 3 window
// holding one WebKitGTK 4.1 web view that loads the given page and gives it the same kind of invoke
// function the program gives its pages (a POST to glintmere-ipc://localhost/<command>). The handler
// holds the file's bytes in memory from the start and answers two commands at once:
//   take_mail_requests  while the file <ticket> exists: removes it and lists one waiting request with
//                       one file, a new id each time, as the program lists a share; otherwise []
//   read_mail_file      the bytes: 200 "application/octet-stream", a stream over the held bytes
// No command table, no task runtime, no file read per call. The ticket lets the harness hand over
// one file at a time, as it does to the program with a share folder and a launch.
//
//   transfer_floor_webview <file> <ticket> <page URL>

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "floor_window.hpp"

namespace {

using namespace glintmere::bench;

GBytes* held_file = nullptr;
std::string file_name;
const char* ticket = nullptr;
unsigned next_id = 1;

// The request list as the program writes it for one share with one file, or none.
std::string waiting_requests() {
  if (g_unlink(ticket) != 0) return "[]";
  return R"([{"link":null,"subject":null,"body":null,"files":[{"id":"file-)" + std::to_string(next_id++) +
         R"(","name":")" + file_name + R"(","type":"application/octet-stream","size":)" +
         std::to_string(g_bytes_get_size(held_file)) + "}]}]";
}

// The argument bodies are a few bytes and not looked at: the request is answered as it arrives.
void receive_call(WebKitURISchemeRequest* request, gpointer) {
  const std::string origin = call_origin(request);
  if (is_preflight(request)) return answer_preflight(request, origin);
  const std::string command = call_command(request);
  if (command == "read_mail_file") return answer_call(request, origin, 200, "application/octet-stream", held_file);
  if (command == "take_mail_requests")
    return answer_call(request, origin, 200, "application/json", waiting_requests());
  answer_call(request, origin, 400, "text/plain; charset=utf-8", command + " is not in the floor");
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: transfer_floor_webview <file> <ticket> <page URL>\n");
    return 2;
  }
  gchar* contents = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(argv[1], &contents, &size, &error)) {
    std::fprintf(stderr, "transfer_floor_webview: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  held_file = g_bytes_new_take(contents, size);
  gchar* base = g_path_get_basename(argv[1]);
  file_name = base;
  g_free(base);
  ticket = argv[2];

  register_command_scheme(receive_call, nullptr);
  run_floor_window("Glintmere file hand-over floor", kInvokeScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, argv[3]);
  g_bytes_unref(held_file);
  return 0;
}

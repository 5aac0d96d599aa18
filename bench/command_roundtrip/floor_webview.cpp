// floor_webview: the floor of the command round trip. One GTK 3 window holding one WebKitGTK 4.1
// web view that loads the given page and gives it the same kind of invoke function the program
// gives its pages: a POST of a JSON body to glintmere-ipc://localhost/<command>. The handler reads
// the body as the program's does, then answers: no command table, no dispatch, no task runtime, no
// origin check beyond answering to the caller's Origin. The answer is "null", or, for a command
// named in a `--answer <command>=<json>` option, that JSON text, or, for one named in a
// `--reject <command>=<text>` option, the error the program gives: status 400 with the text as
// "text/plain; charset=utf-8", so that each answer is compared with the same answer.
//
// By default every call is answered inside WebKit's request callback. To tell what the program's
// way of answering a task command costs the page by itself, a command can be answered later:
//   --defer <command>   from a later main-loop iteration (an idle source of its own per call)
//   --thread <command>  by a worker thread that is woken for it and hands the answer back to the
//                       main context (g_main_context_invoke), as the program's task replies come back
//   --pool <command>    the same from a pool of Asio workers, one per CPU (as many as the program's
//                       task runtime has), run on one io_context
//   --priority high     the deferred answers' sources at G_PRIORITY_HIGH instead of G_PRIORITY_DEFAULT
//
//   floor_webview [--answer <command>=<json>]... [--reject <command>=<text>]...
//                 [--defer|--thread|--pool <command>]...
//                 [--priority default|high]
//                 <page URL>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <gtk/gtk.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "floor_window.hpp"

namespace {

using namespace glintmere::bench;

constexpr gsize kChunk = 64u << 10;

enum class Answering { at_once, later, by_worker, by_pool };

// Commands answered with an error, and the error's text; commands answered with a JSON value other
// than null, and its text.
std::map<std::string, std::string, std::less<>> rejected;
std::map<std::string, std::string, std::less<>> answered;
// Commands not answered inside the request callback, and how they are answered.
std::map<std::string, Answering, std::less<>> deferred;
int answer_priority = G_PRIORITY_DEFAULT;

struct Call {
  WebKitURISchemeRequest* request = nullptr;
  GInputStream* stream = nullptr;
  std::string origin;
  std::string body;
  const std::string* error = nullptr;  // set: answer this error instead of null
  const std::string* value = nullptr;  // set: answer this JSON text instead of null
  Answering answering = Answering::at_once;
};

gboolean answer(gpointer data) {
  auto* call = static_cast<Call*>(data);
  if (call->error)
    answer_call(call->request, call->origin, 400, "text/plain; charset=utf-8", *call->error);
  else
    answer_call(call->request, call->origin, 200, "application/json", call->value ? *call->value : std::string("null"));
  g_object_unref(call->request);
  if (call->stream) g_object_unref(call->stream);
  delete call;
  return G_SOURCE_REMOVE;
}

// One worker thread, started with the first call it is given and woken for each: it stands for the
// program's task runtime, reduced to the two thread hand-offs (to the worker and back).
struct Worker {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Call*> waiting;
};

Worker& worker() {
  static Worker* const made = [] {
    auto* w = new Worker;
    std::thread([w] {
      for (;;) {
        Call* call = nullptr;
        {
          std::unique_lock lock(w->mutex);
          w->wake.wait(lock, [w] { return !w->waiting.empty(); });
          call = w->waiting.front();
          w->waiting.pop_front();
        }
        g_main_context_invoke_full(nullptr, answer_priority, answer, call, nullptr);
      }
    }).detach();
    return w;
  }();
  return *made;
}

asio::io_context& pool() {
  static asio::io_context* const made = [] {
    const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    auto* context = new asio::io_context(static_cast<int>(threads));
    for (unsigned i = 0; i < threads; ++i)
      std::thread([context, guard = asio::make_work_guard(*context)] { context->run(); }).detach();
    return context;
  }();
  return *made;
}

void finish(Call* call) {
  switch (call->answering) {
    case Answering::at_once:
      answer(call);
      return;
    case Answering::later:
      g_idle_add_full(answer_priority, answer, call, nullptr);
      return;
    case Answering::by_worker: {
      Worker& w = worker();
      {
        std::lock_guard lock(w.mutex);
        w.waiting.push_back(call);
      }
      w.wake.notify_one();
      return;
    }
    case Answering::by_pool:
      asio::post(pool(), [call] { g_main_context_invoke_full(nullptr, answer_priority, answer, call, nullptr); });
      return;
  }
}

void on_chunk(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<Call*>(data);
  GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
  gsize size = 0;
  const auto* bytes = chunk ? static_cast<const char*>(g_bytes_get_data(chunk, &size)) : nullptr;
  if (size == 0) {
    if (chunk) g_bytes_unref(chunk);
    return finish(call);
  }
  call->body.append(bytes, size);
  g_bytes_unref(chunk);
  g_input_stream_read_bytes_async(call->stream, kChunk, G_PRIORITY_DEFAULT, nullptr, on_chunk, call);
}

// As the program does: what the body stream already holds is read at once, without a main-loop turn;
// only the rest, if any, is waited for. True when the body has been read to its end.
bool read_ready_body(Call* call) {
  if (!G_IS_POLLABLE_INPUT_STREAM(call->stream) ||
      !g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(call->stream)))
    return false;
  char buffer[kChunk];
  for (;;) {
    GError* error = nullptr;
    const gssize got = g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(call->stream), buffer,
                                                                sizeof buffer, nullptr, &error);
    if (got > 0) {
      call->body.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (error) g_error_free(error);
    return got == 0;
  }
}

void receive_call(WebKitURISchemeRequest* request, gpointer) {
  if (is_preflight(request)) return answer_preflight(request, call_origin(request));
  auto* call = new Call;
  call->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  call->origin = call_origin(request);
  const std::string command = call_command(request);
  if (auto found = rejected.find(command); found != rejected.end()) call->error = &found->second;
  if (auto found = answered.find(command); found != answered.end()) call->value = &found->second;
  if (auto found = deferred.find(command); found != deferred.end()) call->answering = found->second;
  call->stream = webkit_uri_scheme_request_get_http_body(request);
  if (!call->stream || read_ready_body(call)) return finish(call);
  g_input_stream_read_bytes_async(call->stream, kChunk, G_PRIORITY_DEFAULT, nullptr, on_chunk, call);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* page = nullptr;
  bool usable = true;
  for (int i = 1; i < argc && usable; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "--reject" || arg == "--answer") && i + 1 < argc) {
      const std::string_view rule = argv[++i];
      const auto equals = rule.find('=');
      usable = equals != std::string_view::npos && equals != 0;
      auto& table = arg == "--reject" ? rejected : answered;
      if (usable) table.emplace(std::string(rule.substr(0, equals)), std::string(rule.substr(equals + 1)));
    } else if ((arg == "--defer" || arg == "--thread" || arg == "--pool") && i + 1 < argc) {
      deferred[argv[++i]] = arg == "--defer"    ? Answering::later
                            : arg == "--thread" ? Answering::by_worker
                                                : Answering::by_pool;
    } else if (arg == "--priority" && i + 1 < argc) {
      const std::string_view level = argv[++i];
      usable = level == "default" || level == "high";
      answer_priority = level == "high" ? G_PRIORITY_HIGH : G_PRIORITY_DEFAULT;
    } else {
      usable = !page && !arg.starts_with("--");
      page = argv[i];
    }
  }
  if (!usable || !page) {
    std::fprintf(stderr,
                 "usage: floor_webview [--answer <command>=<json>]... [--reject <command>=<text>]..."
                 " [--defer|--thread|--pool <command>]..."
                 " [--priority default|high] <page URL>\n");
    return 2;
  }

  register_command_scheme(receive_call, nullptr);
  run_floor_window("Glintmere round-trip floor", kInvokeScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, page);
  return 0;
}

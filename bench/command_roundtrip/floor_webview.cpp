// floor_webview: the floor of the command round trip. One GTK 3 window holding one WebKitGTK 4.1
// web view that loads the given page and gives it the same kind of invoke function the program
// gives its pages: a POST of a JSON body to glintmere-ipc://localhost/<command>. The handler reads
// the body as the program's does, then answers: no command table, no dispatch, no task runtime, no
// origin check beyond answering to the caller's Origin. The answer is "null", or, for a command
// named in a `--reject <command>=<text>` option, the error the program gives: status 400 with the
// text as "text/plain; charset=utf-8", so that an error answer is compared with an error answer;
// for a command named in an `--answer <command>=<JSON>` option, that JSON text.
//
// By default every call is answered inside WebKit's request callback. To tell what the program's
// way of answering a task command costs the page by itself, a command can be answered later:
//   --defer <command>   from a later main-loop iteration (an idle source of its own per call)
//   --thread <command>  by a worker thread that is woken for it and hands the answer back to the
//                       main context (g_main_context_invoke), as the program's task replies come back
//   --pool <command>    the same from a pool of Asio workers, one per CPU (as many as the program's
//                       task runtime has), run on one io_context
//   --pool-blocking <command>  as --pool, with a detour from the worker through a second pool (as
//                       many threads as the program's blocking pool) and back to a worker first, as
//                       a task that makes one blocking call does
//   --priority high     the deferred answers' sources at G_PRIORITY_HIGH instead of G_PRIORITY_DEFAULT
//
//   floor_webview [--reject <command>=<text>]... [--answer <command>=<JSON>]...
//                 [--defer|--thread|--pool|--pool-blocking <command>]...
//                 [--priority default|high]
//                 <page URL>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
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

enum class Answering { at_once, later, by_worker, by_pool, by_pool_via_blocking };

// Commands answered with an error, and the error's text.
std::map<std::string, std::string, std::less<>> rejected;
// Commands answered with a JSON text of their own instead of null.
std::map<std::string, std::string, std::less<>> answers;
// Commands not answered inside the request callback, and how they are answered.
std::map<std::string, Answering, std::less<>> deferred;
int answer_priority = G_PRIORITY_DEFAULT;

struct Call {
  WebKitURISchemeRequest* request = nullptr;
  std::string origin;
  std::string body;
  const std::string* error = nullptr;  // set: answer this error instead of null
  const std::string* json = nullptr;   // set: answer this JSON text instead of null
  Answering answering = Answering::at_once;
};

gboolean answer(gpointer data) {
  auto* call = static_cast<Call*>(data);
  if (call->error)
    answer_call(call->request, call->origin, 400, "text/plain; charset=utf-8", *call->error);
  else
    answer_call(call->request, call->origin, 200, "application/json", call->json ? *call->json : std::string("null"));
  g_object_unref(call->request);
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

asio::thread_pool& blocking_pool() {
  static asio::thread_pool* const made = new asio::thread_pool(std::max(4u, std::thread::hardware_concurrency()));
  return *made;
}

void answer_from_worker(Call* call) {
  g_main_context_invoke_full(nullptr, answer_priority, answer, call, nullptr);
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
      asio::post(pool(), [call] { answer_from_worker(call); });
      return;
    case Answering::by_pool_via_blocking:
      asio::post(pool(), [call] {
        asio::post(blocking_pool(), [call] { asio::post(pool(), [call] { answer_from_worker(call); }); });
      });
      return;
  }
}

void receive_call(WebKitURISchemeRequest* request, gpointer) {
  if (is_preflight(request)) return answer_preflight(request, call_origin(request));
  auto* call = new Call;
  call->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  call->origin = call_origin(request);
  const std::string command = call_command(request);
  if (auto found = rejected.find(command); found != rejected.end()) call->error = &found->second;
  if (auto found = answers.find(command); found != answers.end()) call->json = &found->second;
  if (auto found = deferred.find(command); found != deferred.end()) call->answering = found->second;
  read_call_body(request, [call](std::string body) {
    call->body = std::move(body);
    finish(call);
  });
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
      if (usable)
        (arg == "--reject" ? rejected : answers)
            .emplace(std::string(rule.substr(0, equals)), std::string(rule.substr(equals + 1)));
    } else if ((arg == "--defer" || arg == "--thread" || arg == "--pool" || arg == "--pool-blocking") &&
               i + 1 < argc) {
      deferred[argv[++i]] = arg == "--defer"    ? Answering::later
                            : arg == "--thread" ? Answering::by_worker
                            : arg == "--pool"   ? Answering::by_pool
                                                : Answering::by_pool_via_blocking;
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
                 "usage: floor_webview [--reject <command>=<text>]... [--answer <command>=<JSON>]..."
                 " [--defer|--thread|--pool|--pool-blocking <command>]..."
                 " [--priority default|high] <page URL>\n");
    return 2;
  }

  register_command_scheme(receive_call, nullptr);
  run_floor_window("Glintmere round-trip floor", kInvokeScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, page);
  return 0;
}

// shell_gtk_smoke SCREENSHOT_PNG
//
// Runs the real GTK + WebKitGTK engine under the shell's own application builder, with a tiny set of
// built-in pages, and checks what a page and a person meet:
// - the start page is served under the asset scheme with its Content-Security-Policy header, which
//   the page's engine enforces (an inline script does not run); an unknown path gets the start page;
// - the initialisation scripts ran, in order, in the top frame and in no other frame;
// - the page's invoke function reaches the program's commands (JSON, bytes, errors, answers from
//   another thread) and the shell's version command, with the calling window and frame origin, while
//   a cross-origin iframe inside the same page is refused by the rights check;
// - the user agent ends in the application name; the navigation handler sees the main frame's
//   navigations only and can refuse one; the new-window handler denies or allows;
// - `org.freedesktop.Application` Open and Activate on the session bus arrive as run events; SIGTERM
//   and the program's own exit request from another thread arrive as exit requests that can be held;
// - the overlay window buttons are drawn over the page at (18, 30) (checked on a screenshot);
// - a press in the page's drag region moves the window, its edge resizes it down to the minimum size;
// - closing the window delivers CloseRequested (held the first time, the window only hidden), the
//   last window going away asks for an exit, and a window built again gets its saved size and
//   position back; the loop ends with code 0 and the window-state file holds the last geometry.
// Exits 0 only when every check passed.

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"
#include "shell/app_core.hpp"
#include "shell/gtk/gtk_backend.hpp"

namespace shell = glintmere::shell;
using nlohmann::json;

namespace {

constexpr char kTitle[] = "Glintmere shell smoke";
constexpr int kWidth = 900;
constexpr int kHeight = 640;
constexpr unsigned kHardTimeoutSeconds = 90;

constexpr char kPolicy[] =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; frame-src 'self' http://127.0.0.1:*";

constexpr char kIndexHtml[] = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>smoke</title><link rel="stylesheet" href="/page.css"></head>
<body data-page="index">
<div id="bar" data-glintmere-drag-region>Glintmere ✓ drag region</div>
<script>window.__INLINE_RAN__ = true;</script>
<iframe id="same" src="/frame.html"></iframe>
<script src="/test.js"></script>
</body></html>
)html";

constexpr char kFrameHtml[] = R"html(<!doctype html><html><body data-page="frame">frame</body></html>
)html";

// Inline styles would be refused by the page policy; the colour is what the screenshot looks for.
constexpr char kPageCss[] = R"css(html, body { margin: 0; height: 100%; background: #204a87; color: white; }
#bar { height: 80px; }
iframe { width: 200px; height: 60px; border: 0; }
)css";

constexpr char kTestJs[] = R"js((async () => {
  const ipc = window.__GLINTMERE_IPC__;
  const result = { path: location.pathname, page: document.body.dataset.page };
  result.init = window.__TEST_INIT__ || null;
  result.inlineRan = window.__INLINE_RAN__ === true;
  result.userAgent = navigator.userAgent;
  result.charset = document.characterSet;
  result.ipcFrozen = Object.isFrozen(ipc);
  try { result.version = await ipc.invoke('core:app|version'); } catch (e) { result.versionError = String(e); }
  const page = await fetch('/index.html');
  result.csp = page.headers.get('Content-Security-Policy');
  result.indexType = page.headers.get('Content-Type');
  const script = await fetch('/test.js');
  result.scriptType = script.headers.get('Content-Type');
  result.scriptCsp = script.headers.get('Content-Security-Policy');
  try {
    const bytes = await ipc.invoke('echo_bytes', new Uint8Array([1, 2, 3, 250]));
    result.bytesIsArrayBuffer = bytes instanceof ArrayBuffer;
    result.bytes = Array.from(new Uint8Array(bytes));
  } catch (e) { result.bytesError = String(e); }
  try { await ipc.invoke('fail', { why: 'nope' }); result.failResolved = true; }
  catch (e) { result.failError = e; result.failErrorType = typeof e; }
  try { await ipc.invoke('nothing_here'); result.unknownResolved = true; } catch (e) { result.unknownError = e; }
  result.json = await ipc.invoke('echo_json', { a: [1, 'two', null], b: 'é✓' });
  result.noArgs = await ipc.invoke('echo_json');

  const same = document.getElementById('same');
  if (!same.contentDocument || same.contentDocument.readyState !== 'complete')
    await new Promise((resolve) => same.addEventListener('load', resolve, { once: true }));
  result.sameFramePage = same.contentDocument.body.dataset.page;
  result.sameFrameInit = typeof same.contentWindow.__TEST_INIT__;
  try { result.sameFrameVersion = await same.contentWindow.__GLINTMERE_IPC__.invoke('core:app|version'); }
  catch (e) { result.sameFrameError = String(e); }

  const crossUrl = await ipc.invoke('frame_url');
  result.cross = await new Promise((resolve) => {
    const timer = setTimeout(() => resolve({ timedOut: true }), 15000);
    window.addEventListener('message', (event) => {
      if (event.data && event.data.frame === 'cross') { clearTimeout(timer); resolve(event.data); }
    });
    const frame = document.createElement('iframe');
    frame.src = crossUrl;
    document.body.appendChild(frame);
  });
  result.opened = window.open('https://example.com/elsewhere') !== null;
  if (location.pathname === '/index.html') result.allowedOpened = window.open('/frame.html?allowed') !== null;
  await ipc.invoke('report', result);
})().catch((e) => window.__GLINTMERE_IPC__.invoke('report', { crashed: String(e && e.stack || e) }));
)js";

constexpr char kCrossFrameHtml[] = R"html(<!doctype html><html><body><script>
const result = { frame: 'cross', initScript: typeof window.__TEST_INIT__, hasIpc: typeof window.__GLINTMERE_IPC__ };
const send = (extra) => parent.postMessage(Object.assign(result, extra), '*');
if (!window.__GLINTMERE_IPC__) send({});
else window.__GLINTMERE_IPC__.invoke('core:app|version').then((v) => send({ version: v }), (e) => send({ error: e }));
</script></body></html>
)html";

std::string sha256_source(std::string_view text) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  gchar* base64 = g_base64_encode(digest, length);
  std::string source = std::string("'sha256-") + base64 + "'";
  g_free(base64);
  return source;
}

class SmokeAssets final : public shell::Assets {
 public:
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    std::string normalized(key);
    if (!normalized.starts_with('/')) normalized.insert(0, "/");
    static const std::map<std::string, std::string_view> pages = {
        {"/index.html", kIndexHtml}, {"/frame.html", kFrameHtml}, {"/test.js", kTestJs}, {"/page.css", kPageCss}};
    auto found = pages.find(normalized);
    if (found == pages.end()) return std::nullopt;
    return std::vector<std::uint8_t>(found->second.begin(), found->second.end());
  }
  std::vector<shell::HashSource> hash_sources(std::string_view) const override {
    return {{shell::HashKind::Script, sha256_source(kTestJs)}};
  }
};

struct Smoke {
  std::string screenshot_path;
  std::vector<std::string> failures;
  std::vector<std::string> log;  // run and window events, in order
  std::vector<std::string> navigations;
  std::vector<std::string> new_windows;
  std::vector<std::string> page_loads;
  std::vector<json> reports;
  std::vector<std::string> report_origins;
  std::string frame_url;
  int close_requests = 0;
  json last_geometry;  // the window's size and position before it was closed
  bool dbus_open_seen = false, dbus_activate_seen = false;
  bool posted_ran_on_main = false;
  bool hold_exits = false;  // exit requests are held back while this is set
  int held_exits = 0;
  std::string stage = "starting";
};

Smoke smoke;

void say(const std::string& line) { std::fprintf(stderr, "[shell_gtk_smoke] %s\n", line.c_str()); }

void check(bool ok, const std::string& what) {
  if (ok) return;
  smoke.failures.push_back(what);
  say("FAIL: " + what);
}

template <class A, class B>
void check_eq(const A& actual, const B& expected, const std::string& what) {
  std::ostringstream a, e;
  if constexpr (requires { json(actual).dump(); }) {
    a << json(actual).dump();
    e << json(expected).dump();
  } else {
    a << actual;
    e << expected;
  }
  check(a.str() == e.str(), what + ": got " + a.str() + ", expected " + e.str());
}

// Runs `fn` on the main loop after `ms` milliseconds.
void later(guint ms, std::function<void()> fn) {
  auto* carried = new std::function<void()>(std::move(fn));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      carried, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Polls `done` every 100 ms until it holds, then runs `next`; a stage that never completes fails.
void when(const std::string& stage, std::function<bool()> done, std::function<void()> next, int tries = 200) {
  smoke.stage = stage;
  if (done()) return next();
  if (tries == 0) {
    check(false, "timed out while " + stage);
    return;
  }
  later(100, [stage, done, next, tries] { when(stage, done, next, tries - 1); });
}

GtkWindow* smoke_window() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = toplevels; item; item = item->next)
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), kTitle) == 0) found = GTK_WINDOW(item->data);
  g_list_free(toplevels);
  return found;
}

void run_command(std::vector<std::string> argv, std::function<void(bool ok)> done) {
  std::vector<const char*> args;
  for (const auto& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_newv(args.data(), G_SUBPROCESS_FLAGS_NONE, &error);
  if (!process) {
    check(false, "cannot run " + argv[0] + ": " + error->message);
    g_error_free(error);
    return done(false);
  }
  auto* carried = new std::function<void(bool)>(std::move(done));
  g_subprocess_wait_check_async(
      process, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(bool)>> next(static_cast<std::function<void(bool)>*>(data));
        GError* failure = nullptr;
        bool ok = g_subprocess_wait_check_finish(G_SUBPROCESS(source), result, &failure);
        if (!ok) {
          say(std::string("command failed: ") + failure->message);
          g_error_free(failure);
        }
        (*next)(ok);
      },
      carried);
  g_object_unref(process);
}

// --- checks of what the page reported -------------------------------------------------------------

void check_start_page_report(const json& r, const std::string& expected_path) {
  const std::string where = " (" + expected_path + ")";
  check(!r.contains("crashed"), "the page script crashed: " + r.value("crashed", std::string()));
  check_eq(r.value("path", std::string()), expected_path, "page path" + where);
  check_eq(r.value("page", std::string()), "index", "the start page is served" + where);
  check_eq(r["init"], json::array({"first", "second"}), "initialisation scripts ran in order" + where);
  check_eq(r.value("inlineRan", true), false, "the page policy blocks an inline script" + where);
  check(r.value("userAgent", std::string()).ends_with("GlintmereDesktop/0.8.0"),
        "user agent ends in GlintmereDesktop/0.8.0: " + r.value("userAgent", std::string()));
  check_eq(r.value("charset", std::string()), "UTF-8", "page character set" + where);
  check_eq(r.value("ipcFrozen", false), true, "the invoke object is frozen");
  check_eq(r.value("version", std::string()), "0.8.0", "core:app|version from the start page" + where);
  check_eq(r.value("csp", std::string()),
           "default-src 'self'; script-src 'self' " + sha256_source(kTestJs) +
               "; style-src 'self'; img-src 'self'; connect-src 'self' glintmere-ipc://localhost; frame-src 'self' "
               "http://127.0.0.1:*",
           "Content-Security-Policy of the HTML page");
  check_eq(r.value("indexType", std::string()), "text/html; charset=utf-8", "Content-Type of index.html");
  check_eq(r.value("scriptType", std::string()), "text/javascript", "Content-Type of test.js");
  check(r["scriptCsp"].is_null(), "a script is sent without the page policy");
  check_eq(r.value("bytesIsArrayBuffer", false), true, "a byte reply arrives as an ArrayBuffer");
  check_eq(r["bytes"], json::array({250, 3, 2, 1}), "byte call round trip");
  check_eq(r.value("failError", std::string()), "nope", "an error reply rejects with its text");
  check_eq(r.value("failErrorType", std::string()), "string", "the rejection is a string");
  check_eq(r.value("unknownError", std::string()), "Command nothing_here not found", "unknown command");
  check_eq(r["json"], json({{"a", {1, "two", nullptr}}, {"b", "é✓"}}), "JSON call round trip");
  check_eq(r["noArgs"], json::object(), "a call without arguments sends {}");
  check_eq(r.value("sameFramePage", std::string()), "frame", "the same-origin frame loaded");
  check_eq(r.value("sameFrameInit", std::string()), "undefined", "no initialisation script in a child frame");
  check_eq(r.value("sameFrameVersion", std::string()), "0.8.0", "a same-origin frame may call what the page may");
  const json cross = r.value("cross", json::object());
  check(!cross.value("timedOut", false), "the cross-origin frame answered");
  check_eq(cross.value("initScript", std::string()), "undefined", "no initialisation script in a cross-origin frame");
  check_eq(cross.value("hasIpc", std::string()), "object", "the invoke function exists in a cross-origin frame");
  check_eq(cross.value("error", std::string()), "Command core:app|version not allowed by ACL",
           "a cross-origin frame is refused");
  check_eq(r.value("opened", true), false, "window.open is denied by the new-window handler");
}

// --- the stages, in order --------------------------------------------------------------------------

void stage_close(shell::AppHandle app);
void stage_drag(shell::AppHandle app);

void stage_screenshot(shell::AppHandle app) {
  smoke.stage = "taking the screenshot";
  run_command({"import", "-window", "root", smoke.screenshot_path}, [app](bool ok) {
    check(ok, "import wrote the screenshot");
    GtkWindow* window = smoke_window();
    GError* error = nullptr;
    GdkPixbuf* shot = ok ? gdk_pixbuf_new_from_file(smoke.screenshot_path.c_str(), &error) : nullptr;
    if (!shot || !window) {
      check(false, std::string("screenshot readable and window found") + (error ? std::string(": ") + error->message : ""));
      if (error) g_error_free(error);
      return stage_close(app);
    }
    // The page's top-left corner on the screen: the window's own surface may carry a frame drawn by
    // GTK around the content.
    int x = 0, y = 0, inset_x = 0, inset_y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window)), &x, &y);
    gtk_widget_translate_coordinates(gtk_bin_get_child(GTK_BIN(window)), GTK_WIDGET(window), 0, 0, &inset_x, &inset_y);
    x += inset_x;
    y += inset_y;
    const int rowstride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
    const guint8* pixels = gdk_pixbuf_read_pixels(shot);
    auto pixel = [&](int px, int py) {
      const guint8* p = pixels + (y + py) * rowstride + (x + px) * channels;
      char text[8];
      std::snprintf(text, sizeof text, "#%02x%02x%02x", p[0], p[1], p[2]);
      return std::string(text);
    };
    auto near = [&](int px, int py, int r, int g, int b) {
      const guint8* p = pixels + (y + py) * rowstride + (x + px) * channels;
      return std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
    };
    // Buttons of 12 px, 8 px apart, the row's top-left corner at (18, 30): centres at x 24, 44, 64.
    check(near(24, 36, 0xff, 0x5f, 0x57), "close button drawn at (18, 30): pixel " + pixel(24, 36));
    check(near(44, 36, 0xfe, 0xbc, 0x2e), "minimise button beside it: pixel " + pixel(44, 36));
    check(near(64, 36, 0x28, 0xc8, 0x40), "maximise button beside it: pixel " + pixel(64, 36));
    check(near(400, 300, 0x20, 0x4a, 0x87), "the page fills the window: pixel " + pixel(400, 300));
    check(near(100, 36, 0x20, 0x4a, 0x87), "no title bar above the page: pixel " + pixel(100, 36));
    g_object_unref(shot);
    say("screenshot written to " + smoke.screenshot_path);
    stage_drag(app);
  });
}

void stage_held_exits(shell::AppHandle app) {
  smoke.stage = "holding exit requests";
  smoke.hold_exits = true;
  // A signal from outside and the program's own request from another thread both arrive as run
  // events on the main thread, and both can be held back.
  kill(getpid(), SIGTERM);
  when("waiting for SIGTERM's exit request", [] { return smoke.held_exits >= 1; }, [app] {
    std::thread([app] { app.exit(7); }).join();
    when("waiting for the worker's exit request", [] { return smoke.held_exits >= 2; }, [app] {
      smoke.hold_exits = false;
      const std::vector<std::string> tail(smoke.log.end() - 2, smoke.log.end());
      check_eq(tail, std::vector<std::string>{"exit requested", "exit requested 7"}, "held exit requests");
      stage_screenshot(app);
    });
  });
}

void stage_opened_window(shell::AppHandle app) {
  smoke.stage = "checking the window the page opened";
  when("waiting for the opened window to show",
       [app] {
         auto opened = app.get_window("opened-1");
         return opened && opened->is_visible().value_or(false);
       },
       [app] {
         auto opened = app.get_window("opened-1");
         check(opened->url().value_or("").ends_with("/frame.html?allowed"), "the opened window loads what the page asked for: " +
                                                                               opened->url().value_or("?"));
         check(opened->close().has_value(), "closing the opened window answered");
         when("waiting for the opened window to go", [app] { return !app.get_window("opened-1").has_value(); },
              [app] { stage_held_exits(app); });
       });
}

void stage_bus(shell::AppHandle app) {
  smoke.stage = "calling the program over the session bus";
  const std::vector<std::string> base = {"gdbus", "call", "--session", "--dest", "com.glintmere.desktop",
                                         "--object-path", "/com/glintmere/desktop", "--method"};
  auto open = base;
  open.insert(open.end(), {"org.freedesktop.Application.Open",
                           "['MailTo:someone@example.com', 'https://x.test/a b', 'no URL']", "{}"});
  run_command(open, [app, base](bool ok) {
    check(ok, "Open over the session bus answered");
    auto activate = base;
    activate.insert(activate.end(), {"org.freedesktop.Application.Activate", "{'desktop-startup-id': <'smoke_TIME0'>}"});
    run_command(activate, [app](bool ok2) {
      check(ok2, "Activate over the session bus answered");
      when("waiting for the bus's run events", [] { return smoke.dbus_open_seen && smoke.dbus_activate_seen; },
           [app] { stage_opened_window(app); });
    });
  });
}

void stage_blocked_navigation(shell::AppHandle app) {
  auto window = app.get_window("main");
  check(window.has_value(), "window main exists");
  if (!window) return;
  const auto before = window->url();
  (void)window->eval("location.href = 'glintmere://localhost/blocked-by-handler';");
  when("waiting for the navigation handler",
       [] {
         for (const auto& url : smoke.navigations)
           if (url == "glintmere://localhost/blocked-by-handler") return true;
         return false;
       },
       [app, before] {
         later(500, [app, before] {
           auto now = app.get_window("main")->url();
           check(now.has_value() && before.has_value() && *now == *before,
                 "a navigation the handler refuses leaves the page: " + now.value_or("?"));
           stage_bus(app);
         });
       });
}

void stage_fallback(shell::AppHandle app) {
  auto window = app.get_window("main");
  if (!window) return check(false, "window main exists");
  check(window->navigate("glintmere://localhost/no/such/page").has_value(), "navigate answered");
  when("waiting for the fallback page's report", [] { return smoke.reports.size() >= 2; },
       [app] {
         check_start_page_report(smoke.reports[1], "/no/such/page");
         stage_blocked_navigation(app);
       });
}

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The window's outer rectangle on the screen (frame included) and its content size.
Rect outer_rect(GtkWindow* window) {
  Rect r;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  gdk_window_get_origin(surface, &r.x, &r.y);
  r.width = gdk_window_get_width(surface);
  r.height = gdk_window_get_height(surface);
  return r;
}

std::string xy(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

// Presses at (x, y), moves by (dx, dy) in steps and releases, with pauses so the program can take the
// pointer between the press and the moves.
void pointer_drag(int x, int y, int dx, int dy, std::function<void()> next) {
  run_command({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "mousedown", "1"}, [=](bool) {
    later(700, [=] {
      run_command({"xdotool", "mousemove", std::to_string(x + dx / 2), std::to_string(y + dy / 2), "sleep", "0.2",
                   "mousemove", std::to_string(x + dx), std::to_string(y + dy), "sleep", "0.3", "mouseup", "1"},
                  [=](bool) { later(500, next); });
    });
  });
}

void stage_resize(shell::AppHandle app) {
  smoke.stage = "resizing the window by its edge";
  GtkWindow* window = smoke_window();
  if (!window) return check(false, "window found for resizing");
  const Rect before = outer_rect(window);
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  // Two pixels inside the bottom-right corner of the frame: the resize handle, not the page.
  pointer_drag(before.x + before.width - 2, before.y + before.height - 2, 120, 80, [app, window, width, height] {
    int now_width = 0, now_height = 0;
    gtk_window_get_size(window, &now_width, &now_height);
    say("resize: " + xy(width, height) + " -> " + xy(now_width, now_height));
    check(now_width >= width + 100 && now_height >= height + 60,
          "the bottom-right edge resizes the window: " + xy(width, height) + " -> " + xy(now_width, now_height));
    const Rect grown = outer_rect(window);
    // Far below the minimum inner size: the window stops at it.
    pointer_drag(grown.x + grown.width - 2, grown.y + grown.height - 2, -900, -700, [app, window] {
      int small_width = 0, small_height = 0, x = 0, y = 0;
      gtk_window_get_size(window, &small_width, &small_height);
      gtk_window_get_position(window, &x, &y);
      GtkAllocation page{};
      gtk_widget_get_allocation(gtk_bin_get_child(GTK_BIN(window)), &page);
      check_eq(xy(page.width, page.height), xy(480, 320), "the page stops at the minimum inner size");
      check_eq(xy(small_width, small_height), xy(480, 320), "the window's inner size is the page's");
      smoke.last_geometry = {{"width", small_width}, {"height", small_height}, {"x", x}, {"y", y}};
      stage_close(app);
    });
  });
}

void stage_drag(shell::AppHandle app) {
  smoke.stage = "moving the window by its drag region";
  GtkWindow* window = smoke_window();
  if (!window) return check(false, "window found for dragging");
  int x = 0, y = 0;
  gtk_window_get_position(window, &x, &y);
  const Rect outer = outer_rect(window);
  // The drag region is the page's top 80 pixels; (300, 40) is inside it and away from the buttons.
  pointer_drag(outer.x + 300, outer.y + 40, 150, 100, [app, window, x, y] {
    int now_x = 0, now_y = 0;
    gtk_window_get_position(window, &now_x, &now_y);
    say("drag: " + xy(x, y) + " -> " + xy(now_x, now_y));
    check(now_x - x >= 140 && now_x - x <= 160 && now_y - y >= 90 && now_y - y <= 110,
          "a press in the drag region moves the window: " + xy(x, y) + " -> " + xy(now_x, now_y));
    stage_resize(app);
  });
}

std::expected<shell::Window, std::string> build_main(const shell::AppHandle& app, const std::string& page);

void stage_restore(shell::AppHandle app) {
  smoke.stage = "building the window again";
  smoke.hold_exits = false;
  auto built = build_main(app, "frame.html");
  if (!built) return check(false, "building main again: " + built.error());
  check(built->show().has_value(), "showing main again answered");
  when("waiting for the rebuilt window to show its page", [] {
    GtkWindow* window = smoke_window();
    const bool loaded = std::find(smoke.page_loads.begin(), smoke.page_loads.end(),
                                  "main finished glintmere://localhost/frame.html") != smoke.page_loads.end();
    return window && gtk_widget_get_mapped(GTK_WIDGET(window)) && loaded;
  }, [app] {
    later(500, [app] {
      GtkWindow* window = smoke_window();
      int width = 0, height = 0, x = 0, y = 0;
      gtk_window_get_size(window, &width, &height);
      gtk_window_get_position(window, &x, &y);
      const json restored = {{"width", width}, {"height", height}, {"x", x}, {"y", y}};
      check_eq(restored, smoke.last_geometry, "the rebuilt window has the saved size and position");
      auto main = app.get_window("main");
      if (main) check(main->close().has_value(), "closing the rebuilt window answered");
    });
  });
}

void stage_close(shell::AppHandle app) {
  smoke.stage = "closing the window";
  auto window = app.get_window("main");
  if (!window) return check(false, "window main exists before closing");
  check(window->close().has_value(), "close answered");
  when("waiting for the held close", [] { return smoke.close_requests >= 1; },
       [app] {
         later(300, [app] {
           auto window = app.get_window("main");
           check(window.has_value(), "a held close keeps the window");
           if (!window) return;
           check_eq(window->is_visible().value_or(true), false, "the held close hid the window");
           // The second close is let through; the last window gone asks for the exit, which is held
           // here so that the window can be built again from its saved state.
           smoke.hold_exits = true;
           check(window->close().has_value(), "second close answered");
           when("waiting for the last window's exit request", [] { return smoke.held_exits >= 3; },
                [app] { stage_restore(app); });
         });
       });
}

std::expected<shell::Window, std::string> build_main(const shell::AppHandle& app, const std::string& page) {
  shell::WindowBuilder builder("main", shell::WindowUrl::app(page));
  builder.title(kTitle)
                   .inner_size(kWidth, kHeight)
                   .min_inner_size(480, 320)
                   .visible(false)
                   .title_bar_style(shell::TitleBarStyle::Overlay)
                   .hidden_title(true)
                   .traffic_light_position({18, 30})
                   .transparent(true)
                   .initialization_script("window.__TEST_INIT__ = (window.__TEST_INIT__ || []).concat('first');")
                   .initialization_script("window.__TEST_INIT__ = (window.__TEST_INIT__ || []).concat('second');")
                   .user_agent_application_name("GlintmereDesktop/0.8.0")
                   .disable_drag_drop_handler()
                   .on_page_load([](const shell::Window& window, const std::string& url, shell::PageLoadEvent event) {
                     smoke.page_loads.push_back(window.label() + (event == shell::PageLoadEvent::Started ? " started " : " finished ") + url);
                   })
                   .on_navigation([](const std::string& url) {
                     smoke.navigations.push_back(url);
                     return url.find("blocked-by-handler") == std::string::npos;
                   })
                   .on_new_window([](const std::string& url, const shell::NewWindowFeatures&) {
                     smoke.new_windows.push_back(url);
                     return url.ends_with("?allowed") ? shell::NewWindowResponse::Allow : shell::NewWindowResponse::Deny;
                   });
  return std::move(builder).build(app);
}

void setup_smoke(const shell::AppHandle& app) {
  auto capability = shell::CapabilityBuilder("smoke")
                        .local(true)
                        .window("main")
                        .permission("allow-report")
                        .permission("allow-echo-bytes")
                        .permission("allow-echo-json")
                        .permission("allow-fail")
                        .permission("allow-frame-url")
                        .shell_permission(shell::version_permission().set, shell::version_permission().identifier)
                        .shell_permission(shell::start_dragging_permission().set,
                                          shell::start_dragging_permission().identifier)
                        .build();
  if (auto added = app.authority().add_capability(capability); !added) return check(false, "capability: " + added.error());

  // Posting from another thread runs on the main thread; a window's operations work from there too.
  std::thread([app] {
    auto posted = app.run_on_main_thread([app] { smoke.posted_ran_on_main = app.is_main_thread(); });
    check(posted.has_value(), "posting from a worker thread is accepted");
  }).join();

  auto built = build_main(app, "index.html");
  if (!built) return check(false, "building window main: " + built.error());
  check_eq(built->is_visible().value_or(true), false, "a window built with visible(false) is hidden");
  check_eq(std::string(g_get_prgname()), "com.glintmere.desktop", "program name");
  check_eq(std::string(gdk_get_program_class()), "com.glintmere.desktop", "window class");
  GList* icons = gtk_window_get_default_icon_list();
  check(icons && gdk_pixbuf_get_width(GDK_PIXBUF(icons->data)) == 2, "the default window icon is the context's");
  g_list_free(icons);
  check(built->show().has_value(), "show answered");
  check(built->set_focus().has_value(), "focus answered");
  check_eq(built->is_visible().value_or(false), true, "shown");

  when("waiting for the start page's report", [] { return !smoke.reports.empty(); },
       [app] {
         check_start_page_report(smoke.reports[0], "/index.html");
         stage_fallback(app);
       });
}

bool handle_command(const shell::AppHandle&, shell::InvokeRequest request) {
  const json* args = std::get_if<json>(&request.body);
  if (request.command == "report") {
    smoke.report_origins.push_back(request.window_label + " " + request.origin);
    smoke.reports.push_back(args ? *args : json());
    say("page reported: " + (args ? args->dump() : std::string("(bytes)")));
    request.resolver.resolve_json("null");
  } else if (request.command == "echo_bytes") {
    const auto* bytes = std::get_if<shell::Bytes>(&request.body);
    shell::Bytes reversed = bytes ? shell::Bytes(bytes->rbegin(), bytes->rend()) : shell::Bytes{};
    request.resolver.resolve_bytes(std::move(reversed));
  } else if (request.command == "echo_json") {
    // Answered from a worker thread, as task commands are.
    std::thread([resolver = request.resolver, text = args ? args->dump() : "null"] { resolver.resolve_json(text); })
        .detach();
  } else if (request.command == "fail") {
    request.resolver.reject(args ? args->value("why", std::string("?")) : "?");
  } else if (request.command == "frame_url") {
    request.resolver.resolve_json(json(smoke.frame_url).dump());
  } else {
    return false;
  }
  return true;
}

void handle_run_event(const shell::AppHandle&, shell::RunEvent& event) {
  if (std::holds_alternative<shell::Ready>(event)) {
    smoke.log.push_back("ready");
  } else if (auto* opened = std::get_if<shell::Opened>(&event)) {
    smoke.log.push_back("opened " + json(opened->urls).dump());
    // As the URL parser writes them; a text that is no URL is not handed on.
    check_eq(opened->urls, std::vector<std::string>{"mailto:someone@example.com", "https://x.test/a%20b"},
             "opened URLs");
    smoke.dbus_open_seen = true;
  } else if (std::holds_alternative<shell::Reopen>(event)) {
    smoke.log.push_back("reopen");
    smoke.dbus_activate_seen = true;
  } else if (auto* requested = std::get_if<shell::ExitRequested>(&event)) {
    smoke.log.push_back(requested->code ? "exit requested " + std::to_string(*requested->code) : "exit requested");
    if (smoke.hold_exits) {
      requested->prevent_exit();
      ++smoke.held_exits;
    }
  } else if (auto* exit = std::get_if<shell::Exit>(&event)) {
    smoke.log.push_back("exit " + std::to_string(exit->code));
  }
}

void handle_window_event(const shell::Window& window, const shell::WindowEvent& event) {
  using Kind = shell::WindowEvent::Kind;
  if (event.kind == Kind::CloseRequested) {
    smoke.log.push_back("close requested " + window.label());
    // The first close is held and the window hidden, as the program does for its main window.
    if (window.label() == "main" && ++smoke.close_requests == 1) {
      event.prevent_close();
      (void)window.hide();
    }
  } else if (event.kind == Kind::Destroyed) {
    smoke.log.push_back("destroyed " + window.label());
  }
}

SoupServer* start_frame_server() {
  SoupServer* server = soup_server_new("server-header", "shell-gtk-smoke", nullptr);
  soup_server_add_handler(
      server, "/frame",
      [](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer) {
        soup_server_message_set_status(message, 200, nullptr);
        soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_STATIC, kCrossFrameHtml,
                                         sizeof kCrossFrameHtml - 1);
      },
      nullptr, nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    say(std::string("cannot listen: ") + error->message);
    g_error_free(error);
    return nullptr;
  }
  GSList* uris = soup_server_get_uris(server);
  smoke.frame_url = "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data))) + "/frame";
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return server;
}

shell::Context smoke_context() {
  shell::Context context;
  context.config.product_name = "Glintmere";
  context.config.version = "0.8.0";
  context.config.app_identifier = "com.glintmere.desktop";
  context.config.page_policy = kPolicy;
  context.assets = std::make_unique<SmokeAssets>();
  context.package_info = {"Glintmere", {0, 8, 0}, "", "", "glintmere-desktop"};
  context.permissions = shell::shell_permission_sets();
  shell::PermissionSet own;
  for (const char* command : {"report", "echo_bytes", "echo_json", "fail", "frame_url"}) {
    std::string id = command;
    for (char& c : id)
      if (c == '_') c = '-';
    own.permissions["allow-" + id] = {"allow-" + id, {command}, {}};
  }
  context.permissions[shell::kAppPermissionSet] = std::move(own);
  // A 2 x 2 icon is enough to exercise the default-icon path.
  static const std::uint8_t icon[16] = {0xe2, 0x48, 0x4d, 0xff, 0xe2, 0x48, 0x4d, 0xff,
                                        0xe2, 0x48, 0x4d, 0xff, 0xe2, 0x48, 0x4d, 0xff};
  context.default_window_icon = {2, 2, icon};
  return context;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SCREENSHOT_PNG\n", argv[0]);
    return 2;
  }
  smoke.screenshot_path = argv[1];
  std::filesystem::create_directories(std::filesystem::path(smoke.screenshot_path).parent_path());
  // Backstop for a loop that stops turning.
  alarm(kHardTimeoutSeconds + 30);

  shell::WindowStateOptions window_state;
  window_state.filter = [](std::string_view label) { return label == "main"; };
  window_state.flags &= ~shell::kStateVisible;
  auto app = shell::AppBuilder(shell::make_gtk_backend())
                 .facility(window_state)
                 .invoke_handler(handle_command)
                 .setup([](const shell::AppHandle& handle) -> std::expected<void, std::string> {
                   setup_smoke(handle);
                   return {};
                 })
                 .on_window_event(handle_window_event)
                 .build(smoke_context());
  if (!app) {
    say("building the shell failed: " + app.error());
    return 1;
  }
  SoupServer* frames = start_frame_server();
  if (!frames) return 1;

  g_timeout_add_seconds(kHardTimeoutSeconds, [](gpointer data) -> gboolean {
    check(false, "timed out after " + std::to_string(kHardTimeoutSeconds) + " s while " + smoke.stage);
    static_cast<const shell::AppHandle*>(data)->exit(3);
    return G_SOURCE_REMOVE;
  }, const_cast<shell::AppHandle*>(&app->handle()));

  const int code = app->run_return(handle_run_event);
  const shell::AppHandle handle = app->handle();

  check_eq(code, 0, "the loop's exit code");
  check(smoke.posted_ran_on_main, "a closure posted from a worker ran on the main thread");
  check(!handle.run_on_main_thread([] {}).has_value(), "posting fails once the loop has ended");
  check_eq(smoke.log.front(), "ready", "Ready is the first run event");
  const std::vector<std::string> tail(smoke.log.end() - std::min<std::size_t>(9, smoke.log.size()), smoke.log.end());
  check_eq(tail,
           std::vector<std::string>{"exit requested 7", "close requested main", "close requested main", "destroyed main",
                                    "exit requested", "close requested main", "destroyed main", "exit requested",
                                    "exit 0"},
           "closing the last window asks for the exit");
  check_eq(smoke.report_origins.size() >= 1 ? smoke.report_origins[0] : "", "main glintmere://localhost",
           "the call's window and frame origin");
  check(!smoke.page_loads.empty() && smoke.page_loads[0] == "main started glintmere://localhost/index.html",
        "the first page load starts at the start page: " + (smoke.page_loads.empty() ? "" : smoke.page_loads[0]));
  check(std::find(smoke.page_loads.begin(), smoke.page_loads.end(),
                  "main finished glintmere://localhost/index.html") != smoke.page_loads.end(),
        "the start page finishes loading");
  check_eq(smoke.new_windows,
           std::vector<std::string>{"https://example.com/elsewhere", "glintmere://localhost/frame.html?allowed",
                                    "https://example.com/elsewhere"},
           "new-window requests, in order");
  // The window itself opens (stage_opened_window); a page's script that opens one with no click gets no
  // handle to it, as the shell opens it after window.open has returned.
  check_eq(smoke.reports.size() >= 1 ? smoke.reports[0].value("allowedOpened", true) : true, false,
           "window.open without a click gives the page nothing back, even for a window the handler allows");
  check_eq(smoke.navigations,
           std::vector<std::string>{"glintmere://localhost/index.html", "glintmere://localhost/no/such/page",
                                    "glintmere://localhost/blocked-by-handler", "glintmere://localhost/frame.html"},
           "the navigation handler sees the main frame's navigations only");

  const char* home = std::getenv("HOME");
  const auto state_file = std::filesystem::path(home ? home : "") / "Library/Application Support/com.glintmere.desktop/.window-state.json";
  std::ifstream in(state_file);
  std::stringstream text;
  text << in.rdbuf();
  say("window state file: " + text.str());
  const json state = json::parse(text.str(), nullptr, false);
  check(state.is_object() && state.contains("main"), "the window state of main is saved in " + state_file.string());
  if (state.is_object() && state.contains("main")) {
    for (const char* key : {"width", "height", "x", "y"})
      check_eq(state["main"].value(key, -1), smoke.last_geometry.value(key, -2), std::string("saved ") + key);
    check(!state["main"].contains("visible"), "visibility is not saved without its flag");
  }

  for (const auto& line : smoke.log) say("event: " + line);
  g_object_unref(frames);
  if (!smoke.failures.empty()) {
    say("FAIL: " + std::to_string(smoke.failures.size()) + " check(s) failed");
    return 1;
  }
  say("PASS");
  return 0;
}

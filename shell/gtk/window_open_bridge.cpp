#include "shell/gtk/window_open_bridge.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/gtk/web_window.hpp"
#include "shell/runtime/failure_line.hpp"

namespace glintmere::shell::gtk {
namespace {

constexpr const char* kWorld = "glintmere-window-open";
constexpr const char* kHandler = "glintmereWindowOpen";
constexpr const char* kAnnounceHandler = "glintmereWindowAnnounce";
constexpr const char* kWithdrawHandler = "glintmereWindowWithdraw";
constexpr std::size_t kMostAnnounced = 16;

// In the page's own world. The page may replace globals later, so what it needs is taken first. Every
// new, unnamed window is carried over the bridge, whether or not a person has just clicked: the page's
// user activation outlasts the click's event by seconds (also after a click whose navigation went
// outside), while WebKit counts a request as a person's only while that event is handled, so a call
// in between would reach `create` as no one's and open nothing. A named target may be a frame of the
// page, which WebKit alone can find: its window.open is announced around WebKit's own, which gets the
// resolved URL, so that a `create` it leads to carries exactly the URL announced. An empty URL stays
// empty for WebKit (a named frame or window is then only looked up, not sent to about:blank), and so
// does the announcement: `create` then carries none, which the new-window handler takes as it takes
// a click's.
constexpr const char* kPageWorldScript = R"JS((() => {
  const nativeOpen = window.open;
  const apply = Reflect.apply;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const lower = String.prototype.toLowerCase;
  const Custom = CustomEvent;
  const Url = URL;
  const tell = (type, href) => apply(dispatch, document, [new Custom(type, { detail: href })]);
  window.open = function open(url = "", target = "_blank", features = "") {
    const name = apply(lower, String(target), []);
    if (name === "_self" || name === "_parent" || name === "_top") return apply(nativeOpen, this, [url, target, features]);
    const text = String(url);
    let href;
    try {
      href = new Url(text === "" ? "about:blank" : text, document.baseURI).href;
    } catch {
      throw new DOMException("Unable to open a window with invalid URL '" + text + "'.", "SyntaxError");
    }
    if (name === "" || name === "_blank") {
      tell("__glintmere_window_open", href);
      return null;
    }
    const given = text === "" ? "" : href;
    tell("__glintmere_window_announce", given);
    try {
      return apply(nativeOpen, this, [given, target, features]);
    } finally {
      tell("__glintmere_window_withdraw", given);
    }
  };
})();)JS";

// In the program's world, which shares the document but none of the page's scripts. Besides the page's
// window.open it carries the page's own clicks, by script, on a link that opens a new window: WebKit
// would send those to `create` as no one's, the page's user activation notwithstanding.
constexpr const char* kBridgeWorldScript = R"JS((() => {
  const post = (handler, url) => window.webkit.messageHandlers[handler].postMessage(url);
  const send = (url) => post("glintmereWindowOpen", url);
  document.addEventListener("__glintmere_window_open", (event) => {
    if (typeof event.detail === "string") send(event.detail);
  });
  // Heard first, before any listener of the page's, so that the page cannot keep a withdrawal back.
  for (const [type, handler] of [["__glintmere_window_announce", "glintmereWindowAnnounce"],
                                 ["__glintmere_window_withdraw", "glintmereWindowWithdraw"]]) {
    window.addEventListener(type, (event) => {
      if (typeof event.detail === "string") post(handler, event.detail);
    }, true);
  }
  window.addEventListener("click", (event) => {
    if (event.isTrusted || event.defaultPrevented) return;
    const link = event.target instanceof Element ? event.target.closest("a[href], area[href]") : null;
    if (!link) return;
    const target = link.getAttribute("target") ?? document.querySelector("base[target]")?.getAttribute("target") ?? "";
    if (target.toLowerCase() !== "_blank") return;
    event.preventDefault();
    send(link.href);
  });
})();)JS";

void add_script(WebKitUserContentManager* manager, const char* source, const char* world) {
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
            : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// The text a bridge script posted; nothing for anything else.
std::optional<std::string> message_text(WebKitJavascriptResult* result) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return std::nullopt;
  gchar* text = jsc_value_to_string(value);
  std::string copy = text ? text : "";
  g_free(text);
  return copy;
}

void on_bridge_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& web = *static_cast<WebWindow*>(data);
  if (!web.on_new_window) return;
  const auto url = message_text(result);
  if (!url) return;
  const NewWindowHandler handler = web.on_new_window;  // a copy: the handler may close the window
  if (handler(*url, NewWindowFeatures{}) == NewWindowResponse::Deny) return;

  WindowSpec spec;
  spec.label = next_opened_label();
  spec.url = WindowUrl::external(*url);
  auto built = build_web_window(*web.engine, std::move(spec), nullptr);
  if (!built) runtime::write_line_to_stderr("[glintmere] open window: " + built.error());
}

// Removes the newest announcement of `url`: calls can nest (a handler of the page's that runs during
// window.open may open another), and the innermost ends first.
bool forget_newest(std::vector<std::string>& announced, const std::string& url) {
  const auto found = std::find(announced.rbegin(), announced.rend(), url);
  if (found == announced.rend()) return false;
  announced.erase(std::next(found).base());
  return true;
}

void on_announce(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& web = *static_cast<WebWindow*>(data);
  auto url = message_text(result);
  if (!url) return;
  // Only calls under way are announced, so a handful at most; a page that announces without calling
  // only loses its own oldest.
  if (web.announced_opens.size() == kMostAnnounced) web.announced_opens.erase(web.announced_opens.begin());
  web.announced_opens.push_back(std::move(*url));
}

void on_withdraw(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& web = *static_cast<WebWindow*>(data);
  if (const auto url = message_text(result)) forget_newest(web.announced_opens, *url);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer data) {
  if (load_event == WEBKIT_LOAD_COMMITTED) static_cast<WebWindow*>(data)->announced_opens.clear();
}

void connect_message(WebKitUserContentManager* manager, const char* handler, GCallback callback, WebWindow& web) {
  g_signal_connect(manager, (std::string("script-message-received::") + handler).c_str(), callback, &web);
}

}  // namespace

void add_window_open_bridge(WebKitUserContentManager* manager) {
  add_script(manager, kPageWorldScript, nullptr);
  add_script(manager, kBridgeWorldScript, kWorld);
  for (const char* handler : {kHandler, kAnnounceHandler, kWithdrawHandler})
    webkit_user_content_manager_register_script_message_handler_in_world(manager, handler, kWorld);
}

void connect_window_open_bridge(WebWindow& web) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(web.view);
  connect_message(manager, kHandler, G_CALLBACK(on_bridge_message), web);
  connect_message(manager, kAnnounceHandler, G_CALLBACK(on_announce), web);
  connect_message(manager, kWithdrawHandler, G_CALLBACK(on_withdraw), web);
  g_signal_connect(web.view, "load-changed", G_CALLBACK(on_load_changed), &web);
}

bool take_announced_open(WebWindow& web, const std::string& url) { return forget_newest(web.announced_opens, url); }

}  // namespace glintmere::shell::gtk

#include "shell/gtk/window_open_bridge.hpp"

#include <string>

#include "shell/gtk/web_window.hpp"
#include "shell/runtime/failure_line.hpp"

namespace glintmere::shell::gtk {
namespace {

constexpr const char* kWorld = "glintmere-window-open";
constexpr const char* kHandler = "glintmereWindowOpen";

// In the page's own world. The page may replace globals later, so what it needs is taken first. Every
// new, unnamed window is carried over the bridge, whether or not a person has just clicked: the page's
// user activation outlasts the click's event by seconds (also after a click whose navigation went
// outside), while WebKit counts a request as a person's only while that event is handled, so a call
// in between would reach `create` as no one's and open nothing. A named target may be a frame of the
// page, and "_self", "_top" and "_parent" navigate; those stay WebKit's.
constexpr const char* kPageWorldScript = R"JS((() => {
  const nativeOpen = window.open;
  const apply = Reflect.apply;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const lower = String.prototype.toLowerCase;
  const Custom = CustomEvent;
  const Url = URL;
  window.open = function open(url = "", target = "_blank", features = "") {
    const name = apply(lower, String(target), []);
    if (name !== "" && name !== "_blank") return apply(nativeOpen, this, [url, target, features]);
    let href;
    try {
      href = new Url(url === "" ? "about:blank" : String(url), document.baseURI).href;
    } catch {
      throw new DOMException("Unable to open a window with invalid URL '" + url + "'.", "SyntaxError");
    }
    apply(dispatch, document, [new Custom("__glintmere_window_open", { detail: href })]);
    return null;
  };
})();)JS";

// In the program's world, which shares the document but none of the page's scripts. Besides the page's
// window.open it carries the page's own clicks, by script, on a link that opens a new window: WebKit
// would send those to `create` as no one's, the page's user activation notwithstanding.
constexpr const char* kBridgeWorldScript = R"JS((() => {
  const send = (url) => window.webkit.messageHandlers.glintmereWindowOpen.postMessage(url);
  document.addEventListener("__glintmere_window_open", (event) => {
    if (typeof event.detail === "string") send(event.detail);
  });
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

void on_bridge_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& web = *static_cast<WebWindow*>(data);
  if (!web.on_new_window) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  const std::string url = text ? text : "";
  g_free(text);
  const NewWindowHandler handler = web.on_new_window;  // a copy: the handler may close the window
  if (handler(url, NewWindowFeatures{}) == NewWindowResponse::Deny) return;

  WindowSpec spec;
  spec.label = next_opened_label();
  spec.url = WindowUrl::external(url);
  auto built = build_web_window(*web.engine, std::move(spec), nullptr);
  if (!built) runtime::write_line_to_stderr("[glintmere] open window: " + built.error());
}

}  // namespace

void add_window_open_bridge(WebKitUserContentManager* manager) {
  add_script(manager, kPageWorldScript, nullptr);
  add_script(manager, kBridgeWorldScript, kWorld);
  webkit_user_content_manager_register_script_message_handler_in_world(manager, kHandler, kWorld);
}

void connect_window_open_bridge(WebWindow& web) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(web.view);
  g_signal_connect(manager, (std::string("script-message-received::") + kHandler).c_str(),
                   G_CALLBACK(on_bridge_message), &web);
}

}  // namespace glintmere::shell::gtk

#include "shell/gtk/view_signals.hpp"

#include <string>

#include "shell/gtk/web_window.hpp"
#include "shell/gtk/window_open_bridge.hpp"
#include "shell/runtime/failure_line.hpp"

namespace glintmere::shell::gtk {
namespace {

std::string view_uri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent load_event, gpointer data) {
  auto& web = *static_cast<WebWindow*>(data);
  if (load_event == WEBKIT_LOAD_COMMITTED) web.engine->set_listed_url(web.label, view_uri(view));
  if (load_event != WEBKIT_LOAD_STARTED && load_event != WEBKIT_LOAD_FINISHED) return;
  if (!web.on_page_load) return;
  auto core = web.engine->core.lock();
  if (!core) return;
  // Copies: the handler may close the window, and with it this record.
  const PageLoadHandler handler = web.on_page_load;
  const Window window(core, web.label);
  handler(window, view_uri(view), load_event == WEBKIT_LOAD_STARTED ? PageLoadEvent::Started : PageLoadEvent::Finished);
}

void on_uri_changed(GObject* view, GParamSpec*, gpointer data) {
  auto& web = *static_cast<WebWindow*>(data);
  web.engine->set_listed_url(web.label, view_uri(WEBKIT_WEB_VIEW(view)));
}

std::string request_uri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

bool allowed(WebWindow& web, const std::string& url) {
  const NavigationHandler handler = web.on_navigation;  // a copy: the handler may close the window
  return handler(url);
}

// Which navigations the handler decides, and when. WebKitGTK does not say which frame a navigation
// action is for, so the stage is chosen by who started it:
// - One the user started (a click, a key, a form they sent; in any frame) is decided before anything is
//   requested: a URL that stays out is never fetched, and the page and its pending requests are left
//   as they were.
// - One a page started on its own (a script, a meta refresh, a frame's src) goes on, and is decided
//   where the frame is known: at the main frame's response (the final URL after redirects, before
//   anything of it is shown), or, for a URL the web view cannot load (mailto:, tel:, another program's
//   scheme), when the main frame's load fails. A subframe's such navigation is not the handler's to
//   decide: it loads in its frame, or fails there, and nothing is handed out on its behalf.
//
// A main-frame response the web view cannot show (application/octet-stream, say) is a file the page
// sent the user to: in a window that routes downloads it becomes a download, where WebKit on its own
// would drop it and leave the user with nothing.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& web = *static_cast<WebWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    if (web.on_navigation) {
      WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
      const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
      if (!allowed(web, uri ? uri : "")) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    if (!web.on_download || webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  if (!web.on_navigation) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (!webkit_navigation_action_is_user_gesture(action)) return FALSE;  // WebKit goes on as after `use`
    if (allowed(web, request_uri(action))) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// A main-frame load that fails before any response arrives never reaches the response stage, and
// WebKit would show its error page in place of the page. The navigation handler decides such a URL
// here instead: one the web view cannot show at all (mailto: set by a script), or one whose server
// cannot be reached (no such host, connection refused). One it refuses (having handed it out, if it
// goes outside) leaves the page as it was. Failures that a decision or a cancellation caused are not
// loads to judge.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent load_event, gchar* failing_uri, GError* error, gpointer data) {
  auto& web = *static_cast<WebWindow*>(data);
  if (!web.on_navigation || load_event != WEBKIT_LOAD_STARTED || !failing_uri) return FALSE;
  const bool cannot_show = g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI);
  if (error && !cannot_show &&
      (error->domain == WEBKIT_POLICY_ERROR || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)))
    return FALSE;
  return allowed(web, failing_uri) ? FALSE : TRUE;
}

void show_when_ready(WebKitWebView* view, gpointer) {
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
  WebKitWindowProperties* properties = webkit_web_view_get_window_properties(view);
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(properties, &geometry);
  if (geometry.width > 0 && geometry.height > 0)
    gtk_window_resize(GTK_WINDOW(window), geometry.width, geometry.height);
  gtk_widget_show(window);
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  auto& web = *static_cast<WebWindow*>(data);
  // With no handler the page opens nothing, as a web view without a window-opening delegate does.
  if (!web.on_new_window) return nullptr;
  const std::string url = request_uri(action);
  // Which frame asked is not known here. One that no person started opens nothing and hands nothing
  // out, unless it is the top frame's own window.open under a name, announced over the window-open
  // bridge (the top frame's unnamed ones come over the bridge alone).
  if (!webkit_navigation_action_is_user_gesture(action) && !take_announced_open(web, url)) return nullptr;
  const NewWindowHandler handler = web.on_new_window;
  // WebKit reports the features the page asked for only on the new view, once it exists; the decision
  // has to come first, so the handler gets none.
  if (handler(url, NewWindowFeatures{}) == NewWindowResponse::Deny) return nullptr;

  WindowSpec spec;
  spec.label = next_opened_label();
  spec.visible = false;
  auto built = build_web_window(*web.engine, std::move(spec), view);
  if (!built) {
    runtime::write_line_to_stderr("[glintmere] open window: " + built.error());
    return nullptr;
  }
  g_signal_connect((*built)->view, "ready-to-show", G_CALLBACK(show_when_ready), nullptr);
  return GTK_WIDGET((*built)->view);
}

gboolean on_button_press(GtkWidget*, GdkEventButton* press, gpointer data) {
  auto& web = *static_cast<WebWindow*>(data);
  if (press->button == GDK_BUTTON_PRIMARY && press->type == GDK_BUTTON_PRESS)
    web.press = ButtonPress{press->button, press->x_root, press->y_root, press->time, true};
  return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* release, gpointer data) {
  auto& web = *static_cast<WebWindow*>(data);
  if (release->button == web.press.button) web.press.held = false;
  return FALSE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& web = *static_cast<WebWindow*>(data);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED             ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                                                                         : "was ended";
  // A blank window helps no one; reload, but not in a tight loop if the page kills it at once again.
  const gint64 now = g_get_monotonic_time();
  static gint64 last_reload = 0;
  const bool reload = reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API && now - last_reload > 10 * G_USEC_PER_SEC;
  runtime::write_line_to_stderr("[glintmere] the page of window `" + web.label + "` " + why +
                                (reload ? "; reloading" : ""));
  if (reload) {
    last_reload = now;
    webkit_web_view_reload(view);
  }
}

}  // namespace

void connect_view_signals(WebWindow& web) {
  g_signal_connect(web.view, "load-changed", G_CALLBACK(on_load_changed), &web);
  g_signal_connect(web.view, "notify::uri", G_CALLBACK(on_uri_changed), &web);
  g_signal_connect(web.view, "decide-policy", G_CALLBACK(on_decide_policy), &web);
  g_signal_connect(web.view, "load-failed", G_CALLBACK(on_load_failed), &web);
  g_signal_connect(web.view, "create", G_CALLBACK(on_create), &web);
  connect_window_open_bridge(web);
  g_signal_connect(web.view, "button-press-event", G_CALLBACK(on_button_press), &web);
  g_signal_connect(web.view, "button-release-event", G_CALLBACK(on_button_release), &web);
  g_signal_connect(web.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &web);
}

}  // namespace glintmere::shell::gtk

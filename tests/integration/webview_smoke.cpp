// webview_smoke SNAPSHOT_PNG SCREEN_PNG [TEXT]
//
// Proves that the integration tier can run a real WebKitGTK web view under Xvfb against the test
// web app: loads $GLINTMERE_WEBAPP_URL/smoke.html?text=TEXT, waits until the page has hashed the
// text with crypto.subtle and reported it, reads the digest back from the document, and checks it
// against a SHA-256 computed here by GLib. Writes the web view's own snapshot to SNAPSHOT_PNG and
// the whole X screen to SCREEN_PNG, and checks that both show the page's background colour where
// the page is. Exits 0 only if every check passed; never runs longer than the hard timeout.
//
// TEXT defaults to a text that differs on every run, so a stale page or a cached answer can not
// pass.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// run-isolated's Xvfb screen.
constexpr int screen_width = 1600;
constexpr int screen_height = 1000;
constexpr int window_width = 1200;
constexpr int window_height = 800;
constexpr guint hard_timeout_s = 60;
constexpr guint poll_interval_ms = 100;
constexpr gint64 screen_wait_s = 20;
constexpr guint screen_retry_ms = 200;
// body { background: #f4f1ea } in smoke.html.
constexpr guint8 page_background[3] = {0xf4, 0xf1, 0xea};
// A point inside the body's margin, so no text is drawn there; window coordinates, which are also
// screen coordinates because the window is placed at the origin.
constexpr int probe_x = 8;
constexpr int probe_y = 8;
// The page's text covers about 18,000 pixels.
constexpr int min_ink_pixels = 5000;
// Measured differences stay below 16.
constexpr int channel_tolerance = 32;

struct Smoke {
    std::string snapshot_path;
    std::string screen_path;
    std::string text;
    std::string expected_sha256;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    GMainLoop* loop = nullptr;
    const char* stage = "starting";
    bool polling = false;
    int screen_attempts = 0;
    gint64 screen_started_us = 0;
    gint64 screen_deadline_us = 0;
    bool passed = false;
};

// g++ 12 has no <format>; messages here are only ever concatenations.
template <typename... Parts>
std::string cat(const Parts&... parts) {
    std::ostringstream out;
    (out << ... << parts);
    return out.str();
}

void say(const std::string& line) {
    std::fprintf(stderr, "[webview_smoke] %s\n", line.c_str());
}

void finish(Smoke& smoke, bool passed, const std::string& why) {
    if (!g_main_loop_is_running(smoke.loop))
        return;
    smoke.passed = passed;
    say(cat(passed ? "PASS: " : "FAIL: ", why));
    g_main_loop_quit(smoke.loop);
}

std::string take_string(char* owned) {
    std::string s = owned ? owned : "";
    g_free(owned);
    return s;
}

std::string property_string(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::string s = jsc_value_is_string(value) ? take_string(jsc_value_to_string(value)) : "";
    g_object_unref(value);
    return s;
}

// A PNG read back from disk, as later readers of the screenshots will see it.
struct Png {
    GdkPixbuf* pixbuf = nullptr;
    std::string error;
    ~Png() {
        if (pixbuf)
            g_object_unref(pixbuf);
    }
};

void read_png(const std::string& path, Png& png) {
    GError* error = nullptr;
    png.pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (!png.pixbuf) {
        png.error = cat(path, " unreadable: ", error->message);
        g_error_free(error);
    }
}

const guint8* pixel_at(GdkPixbuf* pixbuf, int x, int y) {
    return gdk_pixbuf_read_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
           x * gdk_pixbuf_get_n_channels(pixbuf);
}

bool is_page_background(const guint8* rgb) {
    return rgb[0] == page_background[0] && rgb[1] == page_background[1] &&
           rgb[2] == page_background[2];
}

// The view fills the window, so its snapshot has the window's size; it shows the page's
// background and enough text ("ink") that a page that rendered nothing can not pass.
std::string check_snapshot(const std::string& path) {
    Png png;
    read_png(path, png);
    if (!png.pixbuf)
        return png.error;
    int width = gdk_pixbuf_get_width(png.pixbuf);
    int height = gdk_pixbuf_get_height(png.pixbuf);
    if (width != window_width || height != window_height)
        return cat(path, " is ", width, "x", height, ", expected ", window_width, "x",
                   window_height);
    if (!is_page_background(pixel_at(png.pixbuf, probe_x, probe_y)))
        return cat(path, " does not show the page background at (", probe_x, ", ", probe_y, ")");
    int ink = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ink += !is_page_background(pixel_at(png.pixbuf, x, y));
    if (ink < min_ink_pixels)
        return cat(path, " has only ", ink, " pixels of text, expected at least ", min_ink_pixels);
    return "";
}

// The X screen shows, where the window is, what the view rendered in its snapshot. Glyph edges
// are smoothed a little differently on the two paths, hence a tolerance per colour channel.
std::string compare_screen(const std::string& screen_path, const std::string& snapshot_path) {
    Png screen, snapshot;
    read_png(screen_path, screen);
    read_png(snapshot_path, snapshot);
    if (!screen.pixbuf || !snapshot.pixbuf)
        return screen.pixbuf ? snapshot.error : screen.error;
    int width = gdk_pixbuf_get_width(screen.pixbuf);
    int height = gdk_pixbuf_get_height(screen.pixbuf);
    if (width != screen_width || height != screen_height)
        return cat(screen_path, " is ", width, "x", height, ", expected ", screen_width, "x",
                   screen_height);
    int differing = 0;
    std::string first;
    for (int y = 0; y < window_height; ++y)
        for (int x = 0; x < window_width; ++x) {
            const guint8* a = pixel_at(screen.pixbuf, x, y);
            const guint8* b = pixel_at(snapshot.pixbuf, x, y);
            for (int c = 0; c < 3; ++c)
                if (std::abs(a[c] - b[c]) > channel_tolerance) {
                    if (differing++ == 0)
                        first = cat("(", x, ", ", y, ")");
                    break;
                }
        }
    if (differing)
        return cat(screen_path, " differs from the snapshot in ", differing,
                   " pixels, the first at ", first);
    return "";
}

void capture_screen(Smoke& smoke);

void on_screen_captured(GObject* source, GAsyncResult* result, gpointer data) {
    Smoke& smoke = *static_cast<Smoke*>(data);
    GError* error = nullptr;
    if (!g_subprocess_wait_check_finish(G_SUBPROCESS(source), result, &error)) {
        finish(smoke, false, cat("import -window root failed: ", error->message));
        g_error_free(error);
        return;
    }
    if (auto why = compare_screen(smoke.screen_path, smoke.snapshot_path); !why.empty()) {
        // The X window shows a frame some time after the web view has one (its snapshot
        // above): keep looking until the deadline.
        if (g_get_monotonic_time() < smoke.screen_deadline_us) {
            g_timeout_add(screen_retry_ms, +[](gpointer d) -> gboolean {
                capture_screen(*static_cast<Smoke*>(d));
                return G_SOURCE_REMOVE;
            }, &smoke);
            return;
        }
        return finish(smoke, false, why);
    }
    say(cat("screen written to ", smoke.screen_path, " after ", smoke.screen_attempts,
            " capture(s), ", (g_get_monotonic_time() - smoke.screen_started_us) / 1000, " ms"));
    finish(smoke, true, "the page computed the expected SHA-256 and the screen shows it");
}

void capture_screen(Smoke& smoke) {
    smoke.stage = "capturing the screen";
    if (smoke.screen_attempts++ == 0) {
        smoke.screen_started_us = g_get_monotonic_time();
        smoke.screen_deadline_us = smoke.screen_started_us + screen_wait_s * G_USEC_PER_SEC;
    }
    GError* error = nullptr;
    // Run asynchronously so the main loop keeps drawing the window while it is captured.
    GSubprocess* import = g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, &error, "import", "-window",
                                           "root", smoke.screen_path.c_str(), nullptr);
    if (!import) {
        finish(smoke, false, cat("cannot run import: ", error->message));
        g_error_free(error);
        return;
    }
    g_subprocess_wait_check_async(import, nullptr, on_screen_captured, &smoke);
    g_object_unref(import);
}

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
    Smoke& smoke = *static_cast<Smoke*>(data);
    GError* error = nullptr;
    cairo_surface_t* surface =
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!surface) {
        finish(smoke, false, cat("snapshot failed: ", error->message));
        g_error_free(error);
        return;
    }
    cairo_status_t status = cairo_surface_write_to_png(surface, smoke.snapshot_path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        return finish(smoke, false, cat("cannot write ", smoke.snapshot_path, ": ",
                                        cairo_status_to_string(status)));
    if (auto why = check_snapshot(smoke.snapshot_path); !why.empty())
        return finish(smoke, false, why);
    say("snapshot written to " + smoke.snapshot_path);
    capture_screen(smoke);
}

void poll_page(Smoke& smoke);

void on_page_values(GObject* source, GAsyncResult* result, gpointer data) {
    Smoke& smoke = *static_cast<Smoke*>(data);
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        finish(smoke, false, cat("evaluating the page failed: ", error->message));
        g_error_free(error);
        return;
    }
    std::string state = property_string(value, "state");
    std::string sha256 = property_string(value, "sha256");
    std::string text = property_string(value, "text");
    g_object_unref(value);

    if (state == "working") {
        g_timeout_add(poll_interval_ms, +[](gpointer d) -> gboolean {
            poll_page(*static_cast<Smoke*>(d));
            return G_SOURCE_REMOVE;
        }, &smoke);
        return;
    }
    if (state != "done")
        return finish(smoke, false, cat("page says: ", state));
    if (text != smoke.text)
        return finish(smoke, false, cat("page hashed \"", text, "\", not \"", smoke.text, "\""));
    if (sha256 != smoke.expected_sha256)
        return finish(smoke, false, cat("page computed SHA-256 ", sha256, ", expected ",
                                        smoke.expected_sha256));
    say("page computed " + sha256);

    smoke.stage = "taking the web view snapshot";
    webkit_web_view_get_snapshot(smoke.view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, on_snapshot, &smoke);
}

void poll_page(Smoke& smoke) {
    smoke.stage = "waiting for the page's result";
    static constexpr char script[] =
        "({ state: document.documentElement.dataset.state,"
        "   sha256: document.getElementById('sha256').textContent,"
        "   text: document.getElementById('text').textContent })";
    webkit_web_view_evaluate_javascript(smoke.view, script, -1, nullptr, nullptr, nullptr,
                                        on_page_values, &smoke);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    Smoke& smoke = *static_cast<Smoke*>(data);
    // A second "finished" (should the page ever navigate) must not start a second poller.
    if (event != WEBKIT_LOAD_FINISHED || smoke.polling)
        return;
    smoke.polling = true;
    say("page loaded");
    poll_page(smoke);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
    finish(*static_cast<Smoke*>(data), false,
           cat("loading ", uri, " failed: ", error->message));
    return TRUE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
    finish(*static_cast<Smoke*>(data), false,
           cat("web process terminated (reason ", static_cast<int>(reason), ")"));
}

bool make_parent_folder(const std::string& path) {
    char* dir = g_path_get_dirname(path.c_str());
    bool ok = g_mkdir_with_parents(dir, 0755) == 0;
    if (!ok)
        say(cat("cannot create ", dir));
    g_free(dir);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s SNAPSHOT_PNG SCREEN_PNG [TEXT]\n", argv[0]);
        return 2;
    }
    const char* base = std::getenv("GLINTMERE_WEBAPP_URL");
    if (!base || !*base) {
        say("GLINTMERE_WEBAPP_URL is not set; run me through run-isolated --webapp");
        return 2;
    }
    // Backstop for a main loop that stops turning: the timeout below can then never fire.
    alarm(hard_timeout_s + 15);

    Smoke smoke;
    smoke.snapshot_path = argv[1];
    smoke.screen_path = argv[2];
    smoke.text = argc == 4 ? argv[3]
                           : cat("Glintmere smoke \u2713 ", getpid(), "-", g_get_real_time());
    smoke.expected_sha256 =
        take_string(g_compute_checksum_for_string(G_CHECKSUM_SHA256, smoke.text.c_str(), -1));
    if (!make_parent_folder(smoke.snapshot_path) || !make_parent_folder(smoke.screen_path))
        return 1;

    gtk_init(&argc, &argv);
    smoke.loop = g_main_loop_new(nullptr, FALSE);

    std::string url = std::string(base) + "/smoke.html?text=" +
                      take_string(g_uri_escape_string(smoke.text.c_str(), nullptr, FALSE));
    say("loading " + url);

    smoke.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    WebKitSettings* settings = webkit_web_view_get_settings(smoke.view);
    // The page's console messages end up in the test log, where a failure is read.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    g_signal_connect(smoke.view, "load-changed", G_CALLBACK(on_load_changed), &smoke);
    g_signal_connect(smoke.view, "load-failed", G_CALLBACK(on_load_failed), &smoke);
    g_signal_connect(smoke.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     &smoke);

    smoke.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(smoke.window), "webview_smoke");
    gtk_window_set_default_size(GTK_WINDOW(smoke.window), window_width, window_height);
    gtk_window_move(GTK_WINDOW(smoke.window), 0, 0);
    gtk_container_add(GTK_CONTAINER(smoke.window), GTK_WIDGET(smoke.view));
    g_signal_connect(smoke.window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*,
                                                                  gpointer data) -> gboolean {
        finish(*static_cast<Smoke*>(data), false, "window closed");
        return TRUE;
    }), &smoke);
    gtk_widget_show_all(smoke.window);

    webkit_web_view_load_uri(smoke.view, url.c_str());

    g_timeout_add_seconds(hard_timeout_s, +[](gpointer data) -> gboolean {
        Smoke& s = *static_cast<Smoke*>(data);
        finish(s, false, cat("timed out after ", hard_timeout_s, " s while ", s.stage));
        return G_SOURCE_REMOVE;
    }, &smoke);

    g_main_loop_run(smoke.loop);

    gtk_widget_destroy(smoke.window);
    g_main_loop_unref(smoke.loop);
    return smoke.passed ? 0 : 1;
}

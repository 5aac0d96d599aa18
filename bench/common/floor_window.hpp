#pragma once
// What the benchmarks' floor programs share: the least a GTK 3 + WebKitGTK 4.1 program does to show a
// page, and the command channel as the program sets it up, reduced to its transport.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace glintmere::bench {

// The program's invoke function reduced to its transport: the same fetch, method, headers and answer
// handling as the program's, so that WebKit does the same work for each call in both.
extern const char kInvokeScript[];

// The page's window: one 1280x820 GTK window holding one web view over the default web context, with
// `script` injected at document start into `frames`, showing `page`. Runs GTK's main loop until the
// window is closed.
void run_floor_window(const char* title, const char* script, WebKitUserContentInjectedFrames frames,
                      const char* page);

// Registers the command scheme glintmere-ipc as the program does: secure, so https pages reach it, and
// CORS-enabled, so that WebKit sends Origin and applies the answer's Access-Control-Allow-Origin.
void register_command_scheme(WebKitURISchemeRequestCallback receive, gpointer data);

// The calling frame's Origin header, or "" when there is none.
std::string call_origin(WebKitURISchemeRequest* request);

// Reads a call's body as the program does: what the body stream already holds (WebKit hands it over
// in memory) at once, with non-blocking reads, and only a remainder, if any, asynchronously. `done`
// receives the body on the main thread, possibly before this returns.
void read_call_body(WebKitURISchemeRequest* request, std::function<void(std::string body)> done);

// True for the CORS preflight of a call.
bool is_preflight(WebKitURISchemeRequest* request);

// The command a call names: its path without the leading '/'. The page's commands are plain names, so
// there are no percent escapes to undo.
std::string call_command(WebKitURISchemeRequest* request);

// Finishes a call with the headers the program's answers carry: `status`, `type` (none when null), the
// body, and the CORS headers for `origin`; a preflight's answer also allows POST with a JSON body.
void answer_call(WebKitURISchemeRequest* request, const std::string& origin, guint status, const char* type,
                 GBytes* body, bool preflight = false);
void answer_call(WebKitURISchemeRequest* request, const std::string& origin, guint status, const char* type,
                 const std::string& text);
void answer_preflight(WebKitURISchemeRequest* request, const std::string& origin);

}  // namespace glintmere::bench

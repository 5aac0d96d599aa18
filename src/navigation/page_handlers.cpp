#include "src/navigation/page_handlers.hpp"

#include "shell/runtime/spawn.hpp"
#include "src/downloads/handle_download.hpp"
#include "src/navigation/open_outside.hpp"
#include "src/navigation/popup_window.hpp"
#include "src/navigation/url_policy.hpp"

namespace glintmere {

bool allow_navigation(const shell::AppHandle& app, const url::Url& url, const url::Url& production,
                      const url::Url& accounts) {
  const UrlPolicy policy = classify_url(url, production, accounts);
  if (policy != UrlPolicy::Inside) open_outside(app, url, production, accounts);
  return policy == UrlPolicy::Inside;
}

shell::NewWindowResponse handle_new_window(const shell::AppHandle& app, const url::Url& production,
                                           const url::Url& accounts, const std::string& url,
                                           const shell::NewWindowFeatures&) {
  // Text that is no URL belongs nowhere: nothing opens.
  if (auto parsed = url::parse(url)) {
    if (classify_url(*parsed, production, accounts) == UrlPolicy::Inside) {
      runtime::spawn(app.runtime(), open_popup_window(app, std::move(*parsed), production, accounts));
    } else {
      open_outside(app, *parsed, production, accounts);
    }
  }
  return shell::NewWindowResponse::Deny;
}

shell::WindowBuilder attach_page_handlers(shell::WindowBuilder builder, const shell::AppHandle& app,
                                          const url::Url& production, const url::Url& accounts) {
  // The window keeps its handlers, and the application keeps the window: the handlers hold the
  // application weakly so that it is not kept alive by itself.
  const shell::WeakAppHandle weak(app);
  builder.disable_drag_drop_handler();
  builder.on_navigation([weak, production, accounts](const std::string& text) {
    auto app = weak.lock();
    auto parsed = url::parse(text);
    return app && parsed && allow_navigation(*app, *parsed, production, accounts);
  });
  builder.on_new_window([weak, production, accounts](const std::string& text, const shell::NewWindowFeatures& features) {
    if (auto app = weak.lock()) return handle_new_window(*app, production, accounts, text, features);
    return shell::NewWindowResponse::Deny;
  });
  builder.on_download([weak, environment = system_download_environment()](shell::DownloadEvent& event) {
    auto app = weak.lock();
    return app && handle_download(*app, event, environment);
  });
  return builder;
}

}  // namespace glintmere

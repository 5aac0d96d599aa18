#include "src/navigation/page_load.hpp"

#include "src/notifications/dock_badge.hpp"

namespace glintmere {

bool load_clears_badge(const std::string& page_url, shell::PageLoadEvent event, const url::Origin& accounts) {
  if (event != shell::PageLoadEvent::Finished) return false;
  auto page = url::parse(page_url);
  if (!page) return false;
  if (page->pathname() == "/login") return true;
  return page->origin() == accounts && page->pathname() == "/signin";
}

void handle_page_load(const shell::AppHandle& app, const url::Origin& accounts, const std::string& page_url,
                      shell::PageLoadEvent event) {
  if (load_clears_badge(page_url, event, accounts)) set_dock_badge(app, 0);
}

shell::PageLoadHandler page_load_handler(const shell::AppHandle& app, const url::Url& accounts) {
  return [weak = shell::WeakAppHandle(app), accounts = accounts.origin()](const shell::Window&, const std::string& url,
                                                                         shell::PageLoadEvent event) {
    if (auto app = weak.lock()) handle_page_load(*app, accounts, url, event);
  };
}

}  // namespace glintmere

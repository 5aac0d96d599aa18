#include "src/navigation/page_load.hpp"

namespace glintmere {

bool load_clears_badge(const std::string& page_url, shell::PageLoadEvent event, const url::Origin& accounts) {
  if (event != shell::PageLoadEvent::Finished) return false;
  auto page = url::parse(page_url);
  if (!page) return false;
  if (page->pathname() == "/login") return true;
  return page->origin() == accounts && page->pathname() == "/signin";
}

void handle_page_load(const shell::AppHandle&, const url::Origin& accounts, const std::string& page_url,
                      shell::PageLoadEvent event) {
  if (!load_clears_badge(page_url, event, accounts)) return;
  // Clearing the badge (set_dock_badge with 0) joins here together with the Dock badge itself.
}

shell::PageLoadHandler page_load_handler(const shell::AppHandle& app, const url::Url& accounts) {
  return [weak = shell::WeakAppHandle(app), accounts = accounts.origin()](const shell::Window&, const std::string& url,
                                                                         shell::PageLoadEvent event) {
    if (auto app = weak.lock()) handle_page_load(*app, accounts, url, event);
  };
}

}  // namespace glintmere

#include "src/navigation/popup_window.hpp"

#include "src/navigation/page_handlers.hpp"

namespace glintmere {

PopupCounter& popup_counter() {
  static PopupCounter counter;
  return counter;
}

std::string popup_label(std::uint32_t number) { return "popup-" + std::to_string(number); }

asio::awaitable<void> open_popup_window(shell::AppHandle app, url::Url requested, url::Url production,
                                        url::Url accounts) {
  shell::WindowBuilder builder(popup_label(popup_counter().take()),
                               shell::WindowUrl::external(std::string(requested.href())));
  builder.title("Glintmere").inner_size(960, 720);
  builder = attach_page_handlers(std::move(builder), app, production, accounts);
  // On success the window stays open on its own; the handle is not needed.
  (void)std::move(builder).build(app);
  co_return;
}

}  // namespace glintmere

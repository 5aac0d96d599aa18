#include "share/glintmere_share_view_controller.hpp"

#include <utility>

namespace glintmere::share {

namespace ext = platform::extension;

GlintmereShareViewController::GlintmereShareViewController(ext::ExtensionSystem system) : system_(std::move(system)) {}

void GlintmereShareViewController::loadView() {
  view = ext::View{ext::Rect{0, 0, 96, 64},
                   {ext::ProgressIndicator{ext::Rect{32, 16, 32, 32}, ext::ProgressIndicator::Style::Spinning, true}}};
  preferred_content_size = ext::Size{view->frame.width, view->frame.height};
}

void GlintmereShareViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  share_ = std::make_shared<GlintmereShare>(extension_context, system_);
  share_->start();
}

}  // namespace glintmere::share

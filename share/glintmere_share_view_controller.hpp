#pragma once
// The Share tool's principal class: a small view with a spinning progress indicator while the share
// is read, and the share itself, started once the view is loaded.
#include <memory>

#include "platform/extension/extension_system.hpp"
#include "platform/extension/view_controller.hpp"
#include "share/glintmere_share.hpp"

namespace glintmere::share {

class GlintmereShareViewController final : public platform::extension::ViewController {
 public:
  explicit GlintmereShareViewController(platform::extension::ExtensionSystem system);

  void loadView() override;
  void viewDidLoad() override;

  const std::shared_ptr<GlintmereShare>& share() const { return share_; }

 private:
  platform::extension::ExtensionSystem system_;
  std::shared_ptr<GlintmereShare> share_;
};

}  // namespace glintmere::share

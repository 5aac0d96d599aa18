// GlintmereShare: the Share tool's executable. All of it is the platform's share-tool entry, which
// reads the share, shows the principal class's view and runs until the share ends.
#include <memory>

#include "platform/extension/extension_main.hpp"
#include "share/glintmere_share_view_controller.hpp"

int main(int argc, char** argv) {
  using namespace glintmere;
  return platform::extension::extension_main(argc, argv, [] {
    return std::make_unique<share::GlintmereShareViewController>(platform::extension::real_extension_system());
  });
}

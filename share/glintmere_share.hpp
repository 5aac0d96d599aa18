#pragma once
// The Share tool's flow: the share's items are planned, their attachments read one after another
// into a hand-over folder, the folder written out, and the program opened with the link that names
// it. The share ends by itself, completed once the program was opened or cancelled with an error.
//
// Each step starts from the completion of the one before it, so the request is never used by two
// steps at once. Completing and cancelling happen on the main queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/extension/extension_system.hpp"
#include "platform/extension/item_provider.hpp"
#include "platform/extension/uttype.hpp"
#include "share/glintmere_share_request.hpp"

namespace glintmere::share {

// A completion step: none means the chain goes on.
using Done = std::function<void(std::optional<platform::Error> error)>;

class GlintmereShare : public std::enable_shared_from_this<GlintmereShare> {
 public:
  // initWithContext:
  GlintmereShare(std::shared_ptr<platform::extension::ExtensionContext> context,
                 platform::extension::ExtensionSystem system);

  void start();
  void planItem(const platform::extension::ExtensionItem& item);
  void loadProviderAt(std::uint64_t index);
  void loadProvider(const std::shared_ptr<platform::extension::ItemProvider>& provider, Done done);
  void loadURLOf(const std::shared_ptr<platform::extension::ItemProvider>& provider,
                 const platform::extension::UTType& type, Done done);
  void loadDataOf(const std::shared_ptr<platform::extension::ItemProvider>& provider, Done done);
  void loadImageOf(const std::shared_ptr<platform::extension::ItemProvider>& provider,
                   const std::string& type_identifier, Done done);
  void finish();
  void fail(std::optional<platform::Error> error);

  // The folder being filled; none before start and when it could not be made.
  const GlintmereShareRequest* request() const { return request_.get(); }

 private:
  std::shared_ptr<platform::extension::ExtensionContext> context_;
  std::unique_ptr<GlintmereShareRequest> request_;
  std::vector<std::shared_ptr<platform::extension::ItemProvider>> providers_;
  platform::extension::ExtensionSystem system_;
};

}  // namespace glintmere::share

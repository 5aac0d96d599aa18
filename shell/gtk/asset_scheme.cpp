#include "shell/gtk/asset_scheme.hpp"

#include <string>

#include "shell/asset_lookup.hpp"
#include "shell/authority.hpp"
#include "shell/gtk/scheme_response.hpp"
#include "shell/page_policy.hpp"

namespace glintmere::shell::gtk {
namespace {

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto& engine = *static_cast<Engine*>(data);
  auto core = engine.core.lock();
  const SchemeTarget target = scheme_target(request, kAssetHost);
  if (!core || !core->context.assets || !target.host_matches) {
    finish_scheme_request(request, text_response(404, "Not Found"));
    return;
  }
  const Context& context = core->context;
  auto page = resolve_asset(*context.assets, target.path);
  if (!page) {
    finish_scheme_request(request, text_response(404, "Not Found"));
    return;
  }

  SchemeResponse response;
  response.status = 200;
  response.content_type = std::string(media_type_for(page->key));
  if (is_html_key(page->key)) {
    const auto sources = context.assets->hash_sources(page->key);
    std::string policy = page_policy_header(context.config.page_policy, sources, kIpcOrigin);
    if (!policy.empty()) response.headers.emplace_back("Content-Security-Policy", std::move(policy));
  }
  response.body = std::move(page->bytes);
  finish_scheme_request(request, std::move(response));
}

}  // namespace

void register_asset_scheme(Engine& engine) {
  const std::string scheme(kAssetScheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(engine.web_context);
  // Secure: an https page may embed or fetch from it, and the built-in pages count as a secure
  // context (crypto.subtle, and no mixed-content blocking of their own requests).
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(engine.web_context, scheme.c_str(), serve_asset, &engine, nullptr);
}

}  // namespace glintmere::shell::gtk

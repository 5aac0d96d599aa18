#include "src/main/init_scripts.hpp"

#include "shell/authority.hpp"
#include "shell/json/write.hpp"

namespace glintmere {

namespace {

// An origin's ASCII serialization as a JSON string literal.
std::string quoted_origin(const url::Url& url) {
  std::string out;
  json::write_string(out, url.origin().ascii_serialization());
  return out;
}

}  // namespace

std::string origin_script(const url::Url& production) {
  std::string script = "if (location.protocol === '";
  script += shell::kAssetScheme;
  script += ":' || location.hostname === '";
  script += shell::kAssetHost;
  script += "') window.__GLINTMERE_ORIGIN__ = ";
  script += quoted_origin(production);
  script += ";";
  return script;
}

std::string titlebar_script(const url::Url& production, const url::Url& accounts) {
  return "if (location.origin === " + quoted_origin(production) + " || location.origin === " +
         quoted_origin(accounts) + ") window.__GLINTMERE_TITLEBAR__ = 'overlay';";
}

}  // namespace glintmere

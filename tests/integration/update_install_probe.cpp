// update_install_probe BUNDLE URL SIGNATURE_FILE PUBLIC_KEY_FILE VERSION
//
// Runs the self-updater's download and install, exactly as the program does after "Install and
// Restart", for the bundle at BUNDLE: fetches URL (from the loopback test web app), checks it against
// the minisign signature in SIGNATURE_FILE with the key in PUBLIC_KEY_FILE, and puts it in place if it
// is VERSION of com.glintmere.desktop. Prints "installed" and exits 0, or prints the error and exits 1;
// on standard error, how long download_and_install took. The update tests kill it at chosen moments to
// see what an interrupted install leaves behind, and the benchmark times it.
//
// The running program has long loaded its libraries and GIO's proxy and TLS modules when it installs
// an update; the probe loads them before it starts the clock, so the time it reports is the install's.
#include <libsoup/soup.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "shell/updater/minisign.hpp"
#include "shell/updater/self_updater.hpp"

namespace {

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace glintmere::shell;
  if (argc != 6) {
    std::fprintf(stderr, "usage: update_install_probe BUNDLE URL SIGNATURE_FILE PUBLIC_KEY_FILE VERSION\n");
    return 2;
  }
  if (sodium_init() < 0) return 2;
  const std::string url = argv[2];
  UpdaterConfig config;
  // The endpoint of the same origin, so that the bundle's URL is fetched under the endpoint's rule.
  config.endpoints = {url.substr(0, url.find('/', url.find("//") + 2)) + "/api/desktop/update/{{target}}/{{arch}}/{{current_version}}"};
  config.pubkey = base64(read_all(argv[4]));
  config.current_version = "0.8.0";
  auto plan = updater::make_update_plan(config);
  if (!plan) {
    std::printf("%s\n", plan.error().c_str());
    return 1;
  }
  plan->bundle = argv[1];
  plan->identifier = "com.glintmere.desktop";
  plan->executable = "glintmere-desktop";
  const Update update{argv[5], "0.8.0", std::nullopt, std::nullopt, url, base64(read_all(argv[3]))};
  g_object_unref(soup_session_new());
  (void)g_proxy_resolver_get_default();
  const auto started = std::chrono::steady_clock::now();
  auto installed = updater::download_and_install(*plan, update);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  std::fprintf(stderr, "download_and_install took %.6f s\n", took.count());
  std::printf("%s\n", installed ? "installed" : installed.error().c_str());
  std::fflush(stdout);
  return installed ? 0 : 1;
}

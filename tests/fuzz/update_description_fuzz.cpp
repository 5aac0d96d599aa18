// The update endpoint's answer, the signature it carries and the key the program compiles in, read
// from arbitrary bytes: nothing crashes, every refusal says why, and what is accepted holds together
// (a description's version is a semantic version; a signature and a key that both read can be checked
// against any file without harm).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "shell/updater/minisign.hpp"
#include "shell/updater/semver.hpp"
#include "shell/updater/update_description.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace glintmere::shell::updater;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto description = read_update_description(text);
  if (!description && description.error().empty()) fail("description refused without a reason");
  if (description && !parse_semver(description->version)) fail("description accepted with a bad version");

  auto version = parse_semver(text);
  if (version && compare(*version, *version) != 0) fail("a version is not equal to itself");

  auto signature = read_signature_file(text);
  if (!signature && signature.error().empty()) fail("signature refused without a reason");
  auto key = read_public_key_file(text);
  if (!key && key.error().empty()) fail("key refused without a reason");
  if (signature && key) {
    FileHasher hasher;
    hasher.update({data, size});
    (void)verify_prehashed(*key, *signature, hasher.finish());
  }
  (void)read_signature_base64(text);
  (void)read_public_key_base64(text);
  (void)is_rfc3339_date_time(text);
  return 0;
}

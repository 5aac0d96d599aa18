// The reader of a share folder's request.json on arbitrary text: it never crashes, a refusal says why,
// and a request it accepts, written back compactly in the object form the Share tool writes and in
// the array form, reads back to the same request.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "shell/json/write.hpp"
#include "src/mail_links/share_request.hpp"

namespace {

using glintmere::ShareRequest;

[[noreturn]] void fail(const char* what, std::string_view input, std::string_view written) {
  std::fprintf(stderr, "%s\n  input:   \"%.*s\"\n  written: \"%.*s\"\n", what, static_cast<int>(input.size()),
               input.data(), static_cast<int>(written.size()), written.data());
  std::abort();
}

void write_optional(std::string& out, const std::optional<std::string>& text) {
  if (text)
    glintmere::json::write_string(out, *text);
  else
    out += "null";
}

std::string as_object(const ShareRequest& request) {
  std::string out = "{\"subject\":";
  write_optional(out, request.subject);
  out += ",\"body\":";
  write_optional(out, request.body);
  out += ",\"files\":[";
  for (std::size_t i = 0; i < request.files.size(); ++i) {
    if (i) out += ',';
    out += "{\"name\":";
    glintmere::json::write_string(out, request.files[i].name);
    out += ",\"type\":";
    glintmere::json::write_string(out, request.files[i].type);
    out += '}';
  }
  out += "]}";
  return out;
}

std::string as_array(const ShareRequest& request) {
  std::string out = "[";
  write_optional(out, request.subject);
  out += ',';
  write_optional(out, request.body);
  out += ",[";
  for (std::size_t i = 0; i < request.files.size(); ++i) {
    if (i) out += ',';
    out += '[';
    glintmere::json::write_string(out, request.files[i].name);
    out += ',';
    glintmere::json::write_string(out, request.files[i].type);
    out += ']';
  }
  out += "]]";
  return out;
}

void check_written_back(std::string_view input, const ShareRequest& request, const std::string& written) {
  const auto again = glintmere::parse_share_request(written);
  if (!again) fail("written request is refused", input, written);
  if (*again != request) fail("written request reads back differently", input, written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto request = glintmere::parse_share_request(text);
  if (!request) {
    if (request.error().empty()) fail("refused without a reason", text, "");
    return 0;
  }
  check_written_back(text, *request, as_object(*request));
  check_written_back(text, *request, as_array(*request));
  return 0;
}

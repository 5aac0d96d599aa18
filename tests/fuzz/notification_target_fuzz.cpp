// A notification target as text from outside (the page's argument, a notification's saved JSON):
// reading it never crashes, a refusal says why, and a target it accepts is one the rules allow, whose
// JSON reads back to the same target. The code rule runs on the same bytes: a code it keeps is short
// and free of control characters.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/main/unicode_text.hpp"
#include "src/notifications/code_rule.hpp"
#include "src/notifications/notification_target.hpp"
#include "url/utf8.hpp"

namespace {

[[noreturn]] void fail(const char* what, std::string_view input, std::string_view detail) {
  std::fprintf(stderr, "%s\n  input:  \"%.*s\"\n  detail: \"%.*s\"\n", what, static_cast<int>(input.size()),
               input.data(), static_cast<int>(detail.size()), detail.data());
  std::abort();
}

bool holds_text(std::string_view text, std::size_t max_chars) {
  return !glintmere::trim_white_space(text).empty() && glintmere::count_chars(text) <= max_chars;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto target = glintmere::read_saved_target(text);
  if (!target) {
    if (target.error().empty()) fail("refused without a reason", text, "");
  } else {
    if (!holds_text(target->account_id, glintmere::kMaxAccountIdChars)) fail("accountId breaks the rule", text, target->account_id);
    if (!holds_text(target->path, glintmere::kMaxTargetPathChars)) fail("path breaks the rule", text, target->path);
    if (target->uid == 0u) fail("uid 0 accepted", text, "");
    const std::string json = glintmere::encode_target(*target);
    const auto again = glintmere::read_saved_target(json);
    if (!again) fail("written target is refused", text, json);
    if (*again != *target) fail("written target reads back differently", text, json);
  }

  const auto code = glintmere::usable_code(std::string(text));
  if (code) {
    if (*code != text) fail("a kept code was changed", text, *code);
    std::u32string chars;
    if (!glintmere::url::detail::decode_utf8(*code, chars)) fail("a kept code is not UTF-8", text, *code);
    if (chars.empty() || chars.size() > glintmere::kMaxCodeChars) fail("a kept code has a wrong length", text, *code);
    for (char32_t c : chars)
      if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) fail("a kept code holds a control character", text, *code);
  }
  return 0;
}

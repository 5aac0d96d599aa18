// The URL parser on arbitrary bytes, alone and against bases of each kind: it never crashes or
// hangs, every URL it accepts serializes to an href that parses back to the same href, and the
// parser's one-pass path for URLs in their serialized form agrees with the state machine.
// domain_to_ascii on the same bytes, lenient and strict: a result it gives is ASCII and maps to
// itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/parser.hpp"
#include "url/url.hpp"
#include "url/url_access.hpp"

namespace {

namespace url = glintmere::url;

[[noreturn]] void fail(const char* what, std::string_view a, std::string_view b) {
  std::fprintf(stderr, "%s\n  first:  \"%.*s\"\n  second: \"%.*s\"\n", what, static_cast<int>(a.size()), a.data(),
               static_cast<int>(b.size()), b.data());
  std::abort();
}

bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

void check_round_trip(const url::Url& parsed) {
  std::string_view href = parsed.href();
  if (!is_ascii(href)) fail("href is not ASCII", href, "");
  auto again = url::parse(href);
  if (!again) fail("href does not parse again", href, again.error());
  if (again->href() != href) fail("href changes when parsed again", href, again->href());
  // The getters read offsets into the href; they must land on the component they name.
  if (!href.starts_with(parsed.protocol()) || parsed.protocol().back() != ':') fail("protocol", href, parsed.protocol());
  if (!parsed.search().empty() && parsed.search().front() != '?') fail("search", href, parsed.search());
  if (!parsed.hash().empty() && parsed.hash().front() != '#') fail("hash", href, parsed.hash());
  if (href.find(parsed.pathname()) == std::string_view::npos) fail("pathname", href, parsed.pathname());
  if (again->origin().ascii_serialization() != parsed.origin().ascii_serialization())
    fail("origin changes when parsed again", parsed.origin().ascii_serialization(), again->origin().ascii_serialization());
}

// Inputs of printable ASCII need no preparing, so the state machine can take them as they are.
void check_same_as_state_machine(std::string_view input, const url::Url* base) {
  for (char c : input)
    if (c <= 0x20 || c >= 0x7F) return;
  url::Url fast, general;
  auto fast_result = url::detail::run_basic_parser(input, base, fast);
  auto general_result = url::detail::run_state_machine(input, base, general);
  if (fast_result.has_value() != general_result.has_value())
    fail("the one-pass path and the state machine disagree on success", input,
         fast_result ? general_result.error() : fast_result.error());
  if (!fast_result) return;
  if (fast.href() != general.href()) fail("the one-pass path and the state machine disagree", fast.href(), general.href());
  if (!(url::detail::UrlAccess::offsets(fast) == url::detail::UrlAccess::offsets(general)))
    fail("the one-pass path and the state machine give other offsets", input, fast.href());
}

const url::Url& base(std::string_view text) {
  // Bases of every kind the relative states treat apart: special with credentials and port,
  // file with a drive letter, non-special hierarchical, and an opaque path.
  static const url::Url kSpecial = *url::parse("https://user:pass@example.com:8080/dir/page?q=1#top");
  static const url::Url kFile = *url::parse("file:///C:/dir/file.txt");
  static const url::Url kNonSpecial = *url::parse("app://host/a/b");
  static const url::Url kOpaque = *url::parse("mailto:someone@example.com");
  if (text == "special") return kSpecial;
  if (text == "file") return kFile;
  if (text == "non-special") return kNonSpecial;
  return kOpaque;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto parsed = url::parse(input)) check_round_trip(*parsed);
  check_same_as_state_machine(input, nullptr);
  for (const char* kind : {"special", "file", "non-special", "opaque"}) {
    if (auto parsed = url::parse(input, &base(kind))) check_round_trip(*parsed);
    check_same_as_state_machine(input, &base(kind));
  }

  if (auto ascii = url::domain_to_ascii(input)) {
    if (!is_ascii(*ascii)) fail("domain_to_ascii gave non-ASCII", input, *ascii);
    auto again = url::domain_to_ascii(*ascii);
    if (!again) fail("domain_to_ascii refuses its own result", *ascii, again.error());
    if (*again != *ascii) fail("domain_to_ascii changes its own result", *ascii, *again);
  }
  // Strict: a valid A-label decodes to a valid U-label that encodes to the same A-label.
  if (auto strict = url::domain_to_ascii(input, true)) {
    auto again = url::domain_to_ascii(*strict, true);
    if (!again) fail("strict domain_to_ascii refuses its own result", *strict, again.error());
    if (*again != *strict) fail("strict domain_to_ascii changes its own result", *strict, *again);
  }
  return 0;
}

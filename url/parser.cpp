// The URL Standard's basic URL parser (without the url and state override arguments, which only
// the URL setters use). One function per state: it handles the code point c (kEof past the end)
// and returns false on failure, with the reason in Parser::error. Comments name the standard's
// steps where the code follows them.
//
// The parser writes the URL serializer's output as it goes: components come out in the order
// they are serialized, so each is appended to the href once, and a relative reference starts
// from a prefix of its base's href. Only the path is ever edited after it is written (dot
// segments), while it is still the last component.
//
// The input is walked byte by byte. Every decision of the state machine is about ASCII code
// points, and every non-ASCII code point is percent-encoded byte by byte, so bytes of valid UTF-8
// behave as the standard's code points do. States that copy runs of input consume a whole run in
// one step (through the byte-class table) and leave the pointer on its last byte.
#include "url/parser.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "url/char_class.hpp"
#include "url/host.hpp"
#include "url/percent_encode.hpp"
#include "url/url_access.hpp"
#include "url/utf8.hpp"

namespace glintmere::url::detail {

namespace {

using Offsets = UrlAccess::Offsets;

constexpr int kEof = -1;

// A copy from memory is cheaper than building the value on the stack first.
constexpr Offsets kNoOffsets{};

enum class State : std::uint8_t {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

bool is_ascii_alpha(int c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) noexcept { return c >= '0' && c <= '9'; }
char ascii_lower(int c) noexcept { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c); }

// URL Standard, "Windows drive letter" and friends.
bool is_windows_drive_letter(std::string_view s) noexcept {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) noexcept {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::string_view s) noexcept {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool iequals(std::string_view a, std::string_view lower) noexcept {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(static_cast<unsigned char>(a[i])) != lower[i]) return false;
  return true;
}
// Segments are at most six bytes long to be dot segments, and start with '.' or '%'.
bool is_single_dot_segment(std::string_view s) noexcept { return s == "." || iequals(s, "%2e"); }
bool is_double_dot_segment(std::string_view s) noexcept {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// The first segment of a serialized list path ("/a/b" -> "a").
std::string_view first_segment(std::string_view path) noexcept {
  if (path.empty()) return {};
  path.remove_prefix(1);
  return path.substr(0, path.find('/'));
}

// Whether any byte is a C0 control or not ASCII, eight bytes at a time: a byte below 0x20
// borrows into its own top bit when 0x20 is taken away, a byte of 0x80 or more has it already,
// and a borrow into the next byte only happens after a byte that counts anyway.
bool has_control_or_non_ascii(std::string_view text) noexcept {
  constexpr std::uint64_t kSpaces = 0x2020202020202020, kTopBits = 0x8080808080808080;
  const char* p = text.data();
  std::size_t n = text.size();
  for (; n >= 8; n -= 8, p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (((word - kSpaces) | word) & kTopBits) return true;
  }
  for (; n > 0; --n, ++p)
    if (static_cast<unsigned char>(*p) < 0x20 || static_cast<unsigned char>(*p) >= 0x80) return true;
  return false;
}

// Whether every byte is printable ASCII other than the space (0x21 to 0x7E): then the input has
// nothing to trim, remove or decode, and every byte is its own code point.
bool is_printable_ascii(std::string_view text) noexcept {
  const char* const end = text.data() + text.size();
#if defined(__SSE2__)
  // Signed compares: bytes of 0x80 and above are negative, so not above 0x20.
  auto others = [](__m128i v) {
    __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x7F)));
    return _mm_xor_si128(printable, _mm_set1_epi8(-1));
  };
  for (const char* p = text.data(); p < end; p += 16)
    if (block_bits(p, end, text.data(), others) != 0) return false;
  return true;
#else
  return std::all_of(text.data(), end, [](char c) {
    return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F;
  });
#endif
}

bool is_c0_control_or_space(char c) noexcept { return static_cast<unsigned char>(c) <= 0x20; }

// URL Standard, basic URL parser, steps 1 and 2: removes leading and trailing C0 controls and
// spaces, and every ASCII tab or newline. Bytes that are not UTF-8 become U+FFFD first, as when
// the input is decoded from UTF-8 before parsing.
std::string_view prepare_input(std::string_view input) {
  if (!has_control_or_non_ascii(input)) {
    // Only spaces can need trimming.
    while (!input.empty() && input.front() == ' ') input.remove_prefix(1);
    while (!input.empty() && input.back() == ' ') input.remove_suffix(1);
    return input;
  }
  thread_local std::string utf8_scratch;
  thread_local std::string clean_scratch;
  if (!is_ascii(input) && !is_valid_utf8(input)) {
    utf8_scratch = replace_invalid_utf8(input);
    input = utf8_scratch;
  }
  while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  auto is_tab_or_newline = [](char c) { return c == '\t' || c == '\n' || c == '\r'; };
  if (std::none_of(input.begin(), input.end(), is_tab_or_newline)) return input;
  clean_scratch.clear();
  for (char c : input)
    if (!is_tab_or_newline(c)) clean_scratch.push_back(c);
  return clean_scratch;
}

// The parser's variables (URL Standard, basic URL parser, steps 3 to 7). The standard's buffer
// is not kept: each state reads the run of input it collects directly.
struct Parser {
  Parser(std::string_view text, const Url* base_url, Url& url)
      : input(text), out(UrlAccess::href(url)), o(UrlAccess::offsets(url)) {
    if (base_url) {
      base = &UrlAccess::offsets(*base_url);
      base_href = base_url->href();
    }
  }

  std::string_view input;
  std::ptrdiff_t pointer = 0;
  const Offsets* base = nullptr;
  std::string_view base_href;
  std::string& out;  // the href being written
  Offsets& o;
  State state = State::scheme_start;
  std::size_t scheme_begin = 0;  // where the scheme state's buffer starts in the input
  // The path state writes each segment straight into the href; the open segment starts here.
  std::size_t segment_begin = 0;
  bool segment_open = false;
  bool path_closed = false;  // the path is final: a query or fragment may follow it
  std::size_t authority_end = 0;  // where the authority state found the authority to end
  std::string error;

  bool special() const noexcept { return o.scheme_kind != SchemeKind::not_special; }
  std::uint32_t here() const noexcept { return static_cast<std::uint32_t>(out.size()); }
};

bool fail(Parser& p, std::string message) {
  p.error = std::move(message);
  return false;
}

// The code point at i, or kEof past the end.
int at(const Parser& p, std::ptrdiff_t i) noexcept {
  return i >= 0 && static_cast<std::size_t>(i) < p.input.size() ? static_cast<unsigned char>(p.input[i]) : kEof;
}
// The input after the current code point (URL Standard, "remaining").
std::string_view remaining(const Parser& p) noexcept {
  auto next = static_cast<std::size_t>(p.pointer + 1);
  return next < p.input.size() ? p.input.substr(next) : std::string_view();
}
std::string_view from_pointer(const Parser& p) noexcept {
  auto here = static_cast<std::size_t>(p.pointer);
  return here < p.input.size() ? p.input.substr(here) : std::string_view();
}
bool is_path_separator(const Parser& p, int c) noexcept { return c == '/' || (c == '\\' && p.special()); }

// --- Writing components -----------------------------------------------------------------------

void write_scheme(Parser& p, std::string_view lower_scheme, SchemeKind kind) {
  p.out.assign(lower_scheme);
  p.o.scheme_end = p.here();
  p.out.push_back(':');
  p.o.scheme_kind = kind;
}

// The scheme [begin, end) of the input, lower-cased, and its ':'.
void write_input_scheme(Parser& p, const char* begin, const char* end) {
  p.out.assign(begin, end);
  if (std::any_of(begin, end, [](char c) { return c >= 'A' && c <= 'Z'; }))
    copy_ascii_lower(p.out.data(), begin, p.out.size());
  p.o.scheme_end = p.here();
  p.o.scheme_kind = scheme_kind(p.out);
  p.out.push_back(':');
}

// The path comes right after what is written so far.
void begin_path(Parser& p) { p.o.path_begin = p.here(); }

// A null host: every authority offset sits after the scheme's ':'.
void write_no_authority(Parser& p) {
  p.o.username_begin = p.o.username_end = p.o.password_begin = p.o.password_end = p.here();
  p.o.host_begin = p.o.host_end = p.o.port_begin = p.o.port_end = p.here();
  p.o.host_kind = HostKind::none;
  p.o.port = -1;
  begin_path(p);
}

void begin_authority(Parser& p) {
  p.out += "//";
  p.o.username_begin = p.o.username_end = p.o.password_begin = p.o.password_end = p.here();
}

void begin_host(Parser& p) { p.o.host_begin = p.here(); }
void end_host(Parser& p, HostKind kind) {
  p.o.host_end = p.o.port_begin = p.o.port_end = p.here();
  p.o.host_kind = kind;
  p.o.port = -1;
}

// The port state, step 2.1, for its ASCII digits: the port unless it is the scheme's default.
// False when the number is out of range.
bool write_port(Parser& p, std::string_view digits) {
  if (digits.empty()) return true;
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  unsigned value = 0;
  if (digits.size() > 5 || std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc() ||
      value > 65535)
    return false;
  auto port = static_cast<std::uint16_t>(value);
  if (default_port(p.o.scheme_kind) != port) {
    p.out.push_back(':');
    p.o.port_begin = p.here();
    p.out.append(digits);
    p.o.port_end = p.here();
    p.o.port = port;
  }
  return true;
}

void write_empty_host(Parser& p) {
  begin_authority(p);
  begin_host(p);
  end_host(p, HostKind::empty);
  begin_path(p);
}

bool write_host(Parser& p, std::string_view text) {
  begin_host(p);
  auto kind = parse_host(text, !p.special(), p.out);
  if (!kind) return fail(p, std::move(kind.error()));
  end_host(p, *kind);
  return true;
}

// URL serializer, step 3: a path that would read as an authority ("//x") when there is no host
// gets "/." in front. Called when the path is final.
void close_path(Parser& p) {
  if (p.path_closed) return;
  p.path_closed = true;
  if (p.o.host_kind == HostKind::none && !p.o.opaque_path && p.out.size() - p.o.path_begin > 1 &&
      p.out[p.o.path_begin] == '/' && p.out[p.o.path_begin + 1] == '/') {
    p.out.insert(p.o.path_begin, "/.");
    p.o.path_begin += 2;
  }
  p.o.path_end = p.here();
}

void start_query(Parser& p) {
  close_path(p);
  p.o.query_begin = p.here();
  p.out.push_back('?');
  p.state = State::query;
}
void start_fragment(Parser& p) {
  close_path(p);
  p.o.fragment_begin = p.here();
  p.out.push_back('#');
  p.state = State::fragment;
}

// --- Copying from the base ----------------------------------------------------------------------
// Each copies a prefix of the base's href, so the base's offsets up to there hold for the URL too.

void copy_base_scheme(Parser& p) {
  p.out.assign(p.base_href.substr(0, p.base->scheme_end + 1));
  p.o.scheme_end = p.base->scheme_end;
  p.o.scheme_kind = p.base->scheme_kind;
}

// Scheme and authority (credentials, host, port); the path starts after them. The base has a
// list path here (relative and file states).
void copy_base_authority(Parser& p) {
  p.out.assign(p.base_href.substr(0, p.base->port_end));
  p.o = *p.base;
  p.o.query_begin = p.o.fragment_begin = UrlAccess::kAbsent;
  begin_path(p);
}

// After copy_base_authority: the base's path, to be edited further.
void copy_base_path(Parser& p) {
  p.out.append(p.base_href.substr(p.base->path_begin, p.base->path_end - p.base->path_begin));
}

// Everything up to the end of the base's path, which is final as it is.
void copy_base_through_path(Parser& p) {
  p.out.assign(p.base_href.substr(0, p.base->path_end));
  p.o = *p.base;
  p.o.query_begin = p.o.fragment_begin = UrlAccess::kAbsent;
  p.path_closed = true;
}

// After copy_base_through_path: the base's query, if it has one.
void copy_base_query(Parser& p) {
  const Offsets& b = *p.base;
  if (b.query_begin == UrlAccess::kAbsent) return;
  std::uint32_t end = b.fragment_begin == UrlAccess::kAbsent ? static_cast<std::uint32_t>(p.base_href.size()) : b.fragment_begin;
  p.o.query_begin = p.here();
  p.out.append(p.base_href.substr(b.query_begin, end - b.query_begin));
}

// The relative and file states when the reference is only a query, a fragment or nothing: the
// base's path stays, and its query too unless a new one comes. False when c starts a path.
bool keep_base_path(Parser& p, int c) {
  if (c != '?' && c != '#' && c != kEof) return false;
  copy_base_through_path(p);
  if (c == '?') {
    start_query(p);
    return true;
  }
  copy_base_query(p);
  if (c == '#') start_fragment(p);
  return true;
}

void shorten_path(Parser& p) {
  // URL Standard, "shorten a URL's path": a lone normalized drive letter of a file URL stays.
  if (p.out.size() == p.o.path_begin) return;
  std::size_t last = p.out.rfind('/');
  if (p.o.scheme_kind == SchemeKind::file && last == p.o.path_begin &&
      is_normalized_windows_drive_letter(std::string_view(p.out).substr(last + 1)))
    return;
  p.out.resize(last);
}

// --- The states ---------------------------------------------------------------------------------

bool scheme_start_state(Parser& p, int c) {
  if (is_ascii_alpha(c)) {
    p.scheme_begin = static_cast<std::size_t>(p.pointer);
    p.state = State::scheme;
  } else {
    p.state = State::no_scheme;
    --p.pointer;
  }
  return true;
}

bool scheme_state(Parser& p, int) {
  // Step 1: the buffer is the run of scheme code points from p.scheme_begin.
  const char* begin = p.input.data() + p.scheme_begin;
  const char* end = p.input.data() + p.input.size();
  const char* stop = begin;
  while (stop != end && (char_class(*stop) & kSchemeChar)) ++stop;
  if (stop == end || *stop != ':') {
    // Step 3: no scheme after all; start over.
    p.state = State::no_scheme;
    p.pointer = -1;
    return true;
  }
  // Step 2.
  p.pointer = stop - p.input.data();
  write_input_scheme(p, begin, stop);
  if (p.o.scheme_kind == SchemeKind::file) {
    p.state = State::file;
  } else if (p.special() && p.base && p.base->scheme_kind == p.o.scheme_kind) {
    // A special base with the same scheme never has an opaque path.
    p.state = State::special_relative_or_authority;
  } else if (p.special()) {
    p.state = State::special_authority_slashes;
  } else if (remaining(p).starts_with('/')) {
    p.state = State::path_or_authority;
    ++p.pointer;
  } else {
    p.o.opaque_path = true;
    write_no_authority(p);
    p.state = State::opaque_path;
  }
  return true;
}

bool no_scheme_state(Parser& p, int c) {
  if (!p.base || (p.base->opaque_path && c != '#'))
    return fail(p, p.base ? "the input is not a URL and its base cannot have relative references"
                      : "the input has no scheme and there is no base URL");
  if (p.base->opaque_path && c == '#') {
    copy_base_through_path(p);
    copy_base_query(p);
    start_fragment(p);
  } else if (p.base->scheme_kind != SchemeKind::file) {
    p.state = State::relative;
    --p.pointer;
  } else {
    p.state = State::file;
    --p.pointer;
  }
  return true;
}

bool special_relative_or_authority_state(Parser& p, int c) {
  if (c == '/' && remaining(p).starts_with('/')) {
    p.state = State::special_authority_ignore_slashes;
    ++p.pointer;
  } else {
    p.state = State::relative;
    --p.pointer;
  }
  return true;
}

bool path_or_authority_state(Parser& p, int c) {
  if (c == '/') {
    p.state = State::authority;
  } else {
    write_no_authority(p);
    p.state = State::path;
    --p.pointer;
  }
  return true;
}

bool relative_state(Parser& p, int c) {
  // Step 2: the base's scheme, never "file" here.
  copy_base_scheme(p);
  if (is_path_separator(p, c)) {
    p.state = State::relative_slash;
    return true;
  }
  // Step 5: the base's credentials, host, port, path and query.
  if (!keep_base_path(p, c)) {
    copy_base_authority(p);
    copy_base_path(p);
    shorten_path(p);
    p.state = State::path;
    --p.pointer;
  }
  return true;
}

bool relative_slash_state(Parser& p, int c) {
  if (p.special() && (c == '/' || c == '\\')) {
    p.state = State::special_authority_ignore_slashes;
  } else if (c == '/') {
    p.state = State::authority;
  } else {
    copy_base_authority(p);
    p.state = State::path;
    --p.pointer;
  }
  return true;
}

bool special_authority_slashes_state(Parser& p, int c) {
  if (c == '/' && remaining(p).starts_with('/')) {
    p.state = State::special_authority_ignore_slashes;
    ++p.pointer;
  } else {
    p.state = State::special_authority_ignore_slashes;
    --p.pointer;
  }
  return true;
}

bool special_authority_ignore_slashes_state(Parser& p, int c) {
  if (c != '/' && c != '\\') {
    p.state = State::authority;
    --p.pointer;
  }
  return true;
}

// Entered at the first code point of the authority. The standard collects the authority code
// point by code point; the userinfo it ends up with is everything before the last '@' (earlier
// '@'s percent-encoded, the first ':' separating username and password), so we find that '@'
// first and hand the rest to the host state.
bool authority_state(Parser& p, int) {
  begin_authority(p);
  const char* const data = p.input.data();
  const char* const begin = data + p.pointer;
  const char* const end = data + p.input.size();
  auto next_stop = [&](const char* from) {
    return p.special() ? find_rare_class<kAuthorityEnd | kAt | kBackslash>(from, end, data)
                       : find_rare_class<kAuthorityEnd | kAt>(from, end, data);
  };
  const char* last_at = nullptr;
  const char* q = next_stop(begin);
  while (q != end && *q == '@') {
    last_at = q;
    q = next_stop(q + 1);
  }
  p.authority_end = static_cast<std::size_t>(q - data);
  if (!last_at) {
    // Step 2: no credentials; the host state starts where the authority does.
    p.state = State::host;
    --p.pointer;
    return true;
  }
  // Step 1 for every '@', then step 2: the host must not be empty.
  if (last_at + 1 == q) return fail(p, "the URL has credentials but no host");
  std::string_view userinfo(begin, static_cast<std::size_t>(last_at - begin));
  std::size_t colon = userinfo.find(':');
  append_percent_encoded(p.out, userinfo.substr(0, colon), kUserinfoSet);
  p.o.username_end = p.o.password_begin = p.o.password_end = p.here();
  if (colon != std::string_view::npos && colon + 1 < userinfo.size()) {
    p.out.push_back(':');
    p.o.password_begin = p.here();
    append_percent_encoded(p.out, userinfo.substr(colon + 1), kUserinfoSet);
    p.o.password_end = p.here();
  }
  // Credentials that encode to nothing (an empty username and password) are no credentials.
  if (p.o.password_end != p.o.username_begin) p.out.push_back('@');
  p.state = State::host;
  p.pointer = last_at - data;
  return true;
}

// The host state (hostname state has the same steps without a state override).
bool host_state(Parser& p, int) {
  const char* const data = p.input.data();
  const char* const begin = data + p.pointer;
  const char* const end = data + p.authority_end;
  // Most hosts are ASCII domains that need no more than lower-casing, up to the port or the end
  // of the authority.
  const char* q = skip_class(begin, end, kDomainPlain | kUpper);
  const bool plain_domain = p.special() && q != begin && (q == end || *q == ':');
  if (!plain_domain) {
    bool inside_brackets = false;
    for (q = find_class(begin, end, kHostSyntax); q != end; q = find_class(q + 1, end, kHostSyntax)) {
      if (*q == '[') {
        inside_brackets = true;
      } else if (*q == ']') {
        inside_brackets = false;
      } else if (*q == ':' && !inside_brackets) {
        break;
      }
    }
  }
  std::string_view buffer(begin, static_cast<std::size_t>(q - begin));
  const bool port_follows = q != end;  // at ':'
  // Steps 2 and 3.
  if (port_follows && buffer.empty()) return fail(p, "the URL has a port but no host");
  if (p.special() && buffer.empty()) return fail(p, "the URL has no host");
  begin_host(p);
  auto kind = plain_domain ? parse_plain_domain(buffer, p.out) : parse_host(buffer, !p.special(), p.out);
  if (!kind) return fail(p, std::move(kind.error()));
  end_host(p, *kind);
  if (port_follows) {
    p.state = State::port;
    p.pointer = q - data;
    return true;
  }
  begin_path(p);
  p.state = State::path_start;
  p.pointer = q - data - 1;
  return true;
}

bool port_state(Parser& p, int c) {
  auto begin = static_cast<std::size_t>(p.pointer);
  std::size_t end = begin;
  int d = c;
  while (is_ascii_digit(d)) d = at(p, static_cast<std::ptrdiff_t>(++end));
  if (!(d == kEof || d == '/' || d == '?' || d == '#' || (d == '\\' && p.special())))
    return fail(p, "the port is not a number");
  // Step 2.1.
  if (!write_port(p, p.input.substr(begin, end - begin))) return fail(p, "the port is out of range");
  begin_path(p);
  p.state = State::path_start;
  p.pointer = static_cast<std::ptrdiff_t>(end) - 1;
  return true;
}

bool file_state(Parser& p, int c) {
  write_scheme(p, "file", SchemeKind::file);
  if (c == '/' || c == '\\') {
    p.state = State::file_slash;
    return true;
  }
  if (!p.base || p.base->scheme_kind != SchemeKind::file) {
    write_empty_host(p);
    p.state = State::path;
    --p.pointer;
    return true;
  }
  // Step 4: the base's host, path and query.
  if (!keep_base_path(p, c)) {
    copy_base_authority(p);
    if (!starts_with_windows_drive_letter(from_pointer(p))) {
      copy_base_path(p);
      shorten_path(p);
    }
    p.state = State::path;
    --p.pointer;
  }
  return true;
}

bool file_slash_state(Parser& p, int c) {
  if (c == '/' || c == '\\') {
    p.state = State::file_host;
    return true;
  }
  if (p.base && p.base->scheme_kind == SchemeKind::file) {
    copy_base_authority(p);  // a file URL's authority is its host
    std::string_view base_path = p.base_href.substr(p.base->path_begin, p.base->path_end - p.base->path_begin);
    std::string_view base_drive = first_segment(base_path);
    if (!starts_with_windows_drive_letter(from_pointer(p)) && is_normalized_windows_drive_letter(base_drive)) {
      p.out.push_back('/');
      p.out.append(base_drive);
    }
  } else {
    write_empty_host(p);
  }
  p.state = State::path;
  --p.pointer;
  return true;
}

bool file_host_state(Parser& p, int c) {
  auto begin = static_cast<std::size_t>(p.pointer);
  std::size_t end = begin;
  for (int d = c; !(d == kEof || d == '/' || d == '\\' || d == '?' || d == '#');) d = at(p, static_cast<std::ptrdiff_t>(++end));
  std::string_view buffer = p.input.substr(begin, end - begin);
  p.pointer = static_cast<std::ptrdiff_t>(end) - 1;
  if (is_windows_drive_letter(buffer)) {
    // Step 1.1: "file://C:/" is a path, not a host; the buffer becomes the path's first segment.
    write_empty_host(p);
    p.out.push_back('/');
    p.segment_begin = p.out.size();
    p.segment_open = true;
    p.out.append(buffer);
    p.state = State::path;
    return true;
  }
  if (buffer.empty()) {
    write_empty_host(p);
    p.state = State::path_start;
    return true;
  }
  begin_authority(p);
  if (!write_host(p, buffer)) return false;
  if (std::string_view(p.out).substr(p.o.host_begin) == "localhost") {
    p.out.resize(p.o.host_begin);
    end_host(p, HostKind::empty);
  }
  begin_path(p);
  p.state = State::path_start;
  return true;
}

bool path_start_state(Parser& p, int c) {
  if (p.special()) {
    p.state = State::path;
    if (c != '/' && c != '\\') --p.pointer;
  } else if (c == '?') {
    start_query(p);
  } else if (c == '#') {
    start_fragment(p);
  } else if (c != kEof) {
    p.state = State::path;
    if (c != '/') --p.pointer;
  }
  return true;
}

// Consumes the whole path, segment by segment, up to the query, the fragment or the end.
template <bool kSpecial>
bool path_state(Parser& p) {
  constexpr std::uint32_t kStop = kPathSet | kSlash | (kSpecial ? std::uint32_t{kBackslash} : 0);
  const char* const data = p.input.data();
  const char* const end = data + p.input.size();
  const char* q = data + p.pointer;
  for (;;) {
    if (!p.segment_open) {
      p.out.push_back('/');
      p.segment_begin = p.out.size();
    }
    p.segment_open = false;
    // Step 2: the segment's code points, percent-encoded, up to the next delimiter.
    int c;
    for (;;) {
      const char* run = q;
      q = find_rare_class<kStop>(q, end, data);
      p.out.append(run, static_cast<std::size_t>(q - run));
      c = q == end ? kEof : static_cast<unsigned char>(*q);
      if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') break;
      q = escape_byte_and_non_ascii_run(p.out, q, end);
    }
    // Step 1: the segment (the standard's buffer) ends here.
    const bool separator = c == '/' || c == '\\';
    std::size_t length = p.out.size() - p.segment_begin;
    if (length <= 6 && length > 0) {
      std::string_view segment = std::string_view(p.out).substr(p.segment_begin);
      if (is_double_dot_segment(segment)) {
        p.out.resize(p.segment_begin - 1);
        shorten_path(p);
        if (!separator) p.out.push_back('/');
      } else if (is_single_dot_segment(segment)) {
        p.out.resize(p.segment_begin - 1);
        if (!separator) p.out.push_back('/');
      } else if (p.o.scheme_kind == SchemeKind::file && p.segment_begin == p.o.path_begin + 1 &&
                 is_windows_drive_letter(segment)) {
        p.out[p.segment_begin + 1] = ':';
      }
    }
    if (separator) {
      ++q;
      continue;
    }
    p.pointer = q - data;
    if (c == '?') start_query(p);
    if (c == '#') start_fragment(p);
    return true;
  }
}

bool opaque_path_state(Parser& p) {
  const char* const data = p.input.data();
  const char* const end = data + p.input.size();
  const char* q = data + p.pointer;
  for (;;) {
    const char* run = q;
    q = find_rare_class<kOpaquePathStop>(q, end, data);
    p.out.append(run, static_cast<std::size_t>(q - run));
    if (q == end) break;
    if (*q == '?' || *q == '#') {
      p.pointer = q - data;
      if (*q == '?')
        start_query(p);
      else
        start_fragment(p);
      return true;
    }
    if (*q == ' ') {
      // A space before the query or fragment is encoded so that it survives serialization.
      bool last = q + 1 != end && (q[1] == '?' || q[1] == '#');
      if (last)
        p.out += "%20";
      else
        p.out.push_back(' ');
      ++q;
    } else {
      q = escape_byte_and_non_ascii_run(p.out, q, end);
    }
  }
  p.pointer = q - data;
  return true;
}

// Appends the input from the pointer up to the byte kEnd (or the end; kEnd -1 is no byte),
// percent-encoding the bytes of kSet, and leaves the pointer there.
template <std::uint32_t kSet, int kEnd>
void encode_run(Parser& p) {
  const char* const data = p.input.data();
  const char* const end = data + p.input.size();
  const char* q = data + p.pointer;
  for (;;) {
    const char* run = q;
    q = find_rare_class<kSet>(q, end, data);
    p.out.append(run, static_cast<std::size_t>(q - run));
    if (q == end || static_cast<unsigned char>(*q) == kEnd) break;
    q = escape_byte_and_non_ascii_run(p.out, q, end);
  }
  p.pointer = q - data;
}

bool query_state(Parser& p, int c) {
  // The run up to '#' or the end is the standard's buffer, encoded in one go.
  if (c != kEof) {
    // Both sets hold '#'.
    if (p.special())
      encode_run<kSpecialQuerySet, '#'>(p);
    else
      encode_run<kQuerySet, '#'>(p);
  }
  if (p.pointer < static_cast<std::ptrdiff_t>(p.input.size())) start_fragment(p);
  return true;
}

bool fragment_state(Parser& p, int c) {
  if (c != kEof) encode_run<kFragmentSet, -1>(p);
  p.pointer = static_cast<std::ptrdiff_t>(p.input.size());
  return true;
}

bool dispatch(Parser& p, int c) {
  switch (p.state) {
    case State::scheme_start: return scheme_start_state(p, c);
    case State::scheme: return scheme_state(p, c);
    case State::no_scheme: return no_scheme_state(p, c);
    case State::special_relative_or_authority: return special_relative_or_authority_state(p, c);
    case State::path_or_authority: return path_or_authority_state(p, c);
    case State::relative: return relative_state(p, c);
    case State::relative_slash: return relative_slash_state(p, c);
    case State::special_authority_slashes: return special_authority_slashes_state(p, c);
    case State::special_authority_ignore_slashes: return special_authority_ignore_slashes_state(p, c);
    case State::authority: return authority_state(p, c);
    case State::host: return host_state(p, c);
    case State::port: return port_state(p, c);
    case State::file: return file_state(p, c);
    case State::file_slash: return file_slash_state(p, c);
    case State::file_host: return file_host_state(p, c);
    case State::path_start: return path_start_state(p, c);
    case State::path: return p.special() ? path_state<true>(p) : path_state<false>(p);
    case State::opaque_path: return opaque_path_state(p);
    case State::query: return query_state(p, c);
    case State::fragment: return fragment_state(p, c);
  }
  return fail(p, "unknown parser state");
}

// --- URLs already in their serialized form --------------------------------------------------
// The host and port of a special URL from q, just after its "//", up to the end of the authority,
// where q is left. False when the authority has credentials or its host or port needs more than
// the host and port states do.
bool write_serialized_authority(Parser& p, const char*& q) {
  const char* const data = p.input.data();
  const char* const end = data + p.input.size();
  const char* host_end = skip_class(skip_domain_letters(q, end, data), end, kDomainPlain | kUpper);
  const bool plain = host_end != q && (host_end == end || *host_end == ':' || (char_class(*host_end) & kAuthorityEnd));
  if (!plain) {
    const char* const authority_end = find_rare_class<kAuthorityEnd | kAt | kBackslash>(q, end, data);
    if (authority_end != end && (*authority_end == '@' || *authority_end == '\\')) return false;
    if (*q == '[') {
      host_end = std::find(q, authority_end, ']');
      if (host_end != authority_end) ++host_end;
    } else {
      host_end = std::find(q, authority_end, ':');
    }
    if (host_end == q || (host_end != authority_end && *host_end != ':')) return false;
  }
  begin_authority(p);
  begin_host(p);
  std::string_view host(q, static_cast<std::size_t>(host_end - q));
  auto kind = plain ? parse_plain_domain(host, p.out) : parse_host(host, false, p.out);
  if (!kind) return false;
  end_host(p, *kind);
  q = host_end;
  if (q != end && *q == ':') {
    const char* digits = ++q;
    while (q != end && is_ascii_digit(*q)) ++q;
    if (!write_port(p, std::string_view(digits, static_cast<std::size_t>(q - digits)))) return false;
  }
  return q == end || (char_class(*q) & kAuthorityEnd);
}

// Most URLs a program meets are written the way the URL serializer writes them: an absolute URL
// with a special scheme, "//" and a host, or with an opaque path, and nothing in it to encode,
// resolve or remove. For those the state machine would only copy the input, so this checks that
// in one pass and copies the path, query and fragment in one go. The scheme, host and port are
// written as their states write them (lower-cased, IP addresses serialized, a default port
// dropped). Anything else (credentials, a backslash, a dot segment, a byte to percent-encode, an
// error) is the state machine's: false, and the URL is written anew. The input is printable
// ASCII (is_printable_ascii).
bool parse_serialized_form(Parser& p) {
  const char* const data = p.input.data();
  const char* const end = data + p.input.size();
  if (p.input.empty() || !is_ascii_alpha(data[0])) return false;
  const char* q = skip_class(data, end, kSchemeChar);
  if (q == end || *q != ':') return false;
  // Enough for the href unless a host grows (IDNA, IPv6) or an empty path becomes "/".
  p.out.reserve(p.input.size() + 16);
  write_input_scheme(p, data, q);
  ++q;
  if (p.o.scheme_kind == SchemeKind::file) return false;
  enum class Part : std::uint8_t { path, opaque_path, query, fragment } part;
  if (p.special()) {
    if (end - q < 3 || q[0] != '/' || q[1] != '/' || q[2] == '/' || q[2] == '\\') return false;
    q += 2;
    if (!write_serialized_authority(p, q)) return false;
    begin_path(p);
    if (q == end || *q != '/') p.out.push_back('/');  // the empty path of a special URL
    part = Part::path;
  } else {
    if (q != end && *q == '/') return false;
    p.o.opaque_path = true;
    write_no_authority(p);
    part = Part::opaque_path;
  }
  // From here the input is copied as it is. Only rare bytes can end a component or need
  // encoding, so the loop visits those alone, sixteen input bytes at a time.
  constexpr std::uint32_t kPathStop = kPathSet | kBackslash;  // '/', '?' and '#' are seen first
  const std::uint32_t query_stop = p.special() ? kSpecialQuerySet : kQuerySet;
  static_assert(stops_only_at_rare_bytes(kPathStop | kSlash | kSpecialQuerySet | kQuerySet | kFragmentSet));
  const char* const copied = q;
  const char* segment = q;  // where the path's last segment starts (just after its '/')
  const char* path_end = end;
  const char* query = nullptr;
  const char* fragment = nullptr;
  auto is_dot_segment = [](const char* begin, const char* stop) {
    std::string_view text(begin, static_cast<std::size_t>(stop - begin));
    return text.size() <= 6 && !text.empty() && (text[0] == '.' || text[0] == '%') &&
           (is_single_dot_segment(text) || is_double_dot_segment(text));
  };
  for (const char* block = q; block < end; block += 16) {
    for (unsigned bits = rare_bits(block, end, data); bits != 0; bits &= bits - 1) {
      const char* at = block + __builtin_ctz(bits);
      const char c = *at;
      switch (part) {
        case Part::path:
          if (c == '/' || c == '?' || c == '#') {
            if (is_dot_segment(segment, at)) return false;
            segment = at + 1;
          } else if (char_class(c) & kPathStop) {
            return false;
          }
          [[fallthrough]];
        case Part::opaque_path:  // only '?' and '#' stop it in printable ASCII
          if (c == '?' || c == '#') {
            path_end = at;
            part = c == '?' ? Part::query : Part::fragment;
            (c == '?' ? query : fragment) = at;
          }
          break;
        case Part::query:
          if (c == '#') {
            fragment = at;
            part = Part::fragment;
          } else if (char_class(c) & query_stop) {
            return false;
          }
          break;
        case Part::fragment:
          if (char_class(c) & kFragmentSet) return false;
          break;
      }
    }
  }
  if (part == Part::path && is_dot_segment(segment, end)) return false;
  // Scheme, host and port may have come out shorter or longer than they went in.
  const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(p.out.size()) - (copied - data);
  auto place = [&](const char* at) { return static_cast<std::uint32_t>((at - data) + shift); };
  p.out.append(copied, static_cast<std::size_t>(end - copied));
  p.o.path_end = place(path_end);
  if (query) p.o.query_begin = place(query);
  if (fragment) p.o.fragment_begin = place(fragment);
  p.path_closed = true;
  return true;
}

}  // namespace

std::expected<void, std::string> run_basic_parser(std::string_view input, const Url* base, Url& url, ParseExtent extent) {
  const bool printable = is_printable_ascii(input);
  // A serialized URL starts with its scheme; relative references mostly do not.
  if (printable && !input.empty() && is_ascii_alpha(input.front())) {
    Parser p(input, base, url);
    p.out.clear();
    p.o = kNoOffsets;
    if (parse_serialized_form(p)) return {};
  }
  return run_state_machine(printable ? input : prepare_input(input), base, url, extent);
}

std::expected<void, std::string> run_state_machine(std::string_view input, const Url* base, Url& url, ParseExtent extent) {
  Parser p(input, base, url);
  p.out.clear();
  p.o = kNoOffsets;
  p.out.reserve(p.input.size() + p.base_href.size() + 16);
  // Step 8: the state machine.
  for (;;) {
    if (!dispatch(p, at(p, p.pointer))) return std::unexpected(std::move(p.error));
    if (extent == ParseExtent::through_authority && p.state >= State::path_start) return {};
    if (p.pointer >= static_cast<std::ptrdiff_t>(p.input.size())) break;
    ++p.pointer;
  }
  close_path(p);
  return {};
}

}  // namespace glintmere::url::detail

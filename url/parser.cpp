// The URL Standard's basic URL parser (without the url and state override arguments, which only
// the URL setters use). One function per state: it handles the code point c (kEof past the end)
// and returns false on failure, with the reason in Parser::error. Comments name the standard's
// steps where the code follows them.
//
// The input is walked byte by byte. Every decision of the state machine is about ASCII code
// points, and every non-ASCII code point is percent-encoded byte by byte, so bytes of valid UTF-8
// behave as the standard's code points do. States that copy runs of input consume a whole run in
// one step and leave the pointer on its last byte.
#include "url/parser.hpp"

#include <algorithm>
#include <charconv>

#include "url/host.hpp"
#include "url/percent_encode.hpp"
#include "url/utf8.hpp"

namespace glintmere::url::detail {

namespace {

constexpr int kEof = -1;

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

bool is_c0_control_or_space(char c) noexcept { return static_cast<unsigned char>(c) <= 0x20; }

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

// Removes leading and trailing C0 controls and spaces, and every ASCII tab or newline.
std::string_view clean_input(std::string_view input, std::string& scratch) {
  while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  auto is_tab_or_newline = [](char c) { return c == '\t' || c == '\n' || c == '\r'; };
  if (std::none_of(input.begin(), input.end(), is_tab_or_newline)) return input;
  scratch.clear();
  for (char c : input)
    if (!is_tab_or_newline(c)) scratch.push_back(c);
  return scratch;
}

// What the parser needs of a base URL: its record's components.
struct Base {
  explicit Base(const Url& url)
      : scheme(url.scheme()),
        kind(scheme_kind(scheme)),
        username(url.username()),
        password(url.password()),
        host_kind(url.host_kind()),
        host(url.hostname()),
        port(url.port_number()),
        opaque_path(url.has_opaque_path()),
        path(url.pathname()),
        query(UrlAccess::query(url)) {}

  std::string_view scheme;
  SchemeKind kind;
  std::string_view username;
  std::string_view password;
  HostKind host_kind;
  std::string_view host;
  std::optional<std::uint16_t> port;
  bool opaque_path;
  std::string_view path;
  std::optional<std::string_view> query;
};

// The parser's variables (URL Standard, basic URL parser, steps 3 to 7). The standard's buffer
// is not kept: each state reads the run of input it collects directly.
struct Parser {
  std::string_view input;
  const Base* base = nullptr;
  UrlRecord* url = nullptr;
  State state = State::scheme_start;
  std::ptrdiff_t pointer = 0;
  std::size_t scheme_begin = 0;  // where the scheme state's buffer starts in the input
  // The path state writes each segment straight into url->path; the open segment starts here.
  std::size_t segment_begin = 0;
  bool segment_open = false;
  std::string error;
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
// A delimiter of the authority, host and port states: EOF, '/', '?', '#', and '\' if special.
bool ends_authority(const Parser& p, int c) noexcept {
  return c == kEof || c == '/' || c == '?' || c == '#' || (c == '\\' && p.url->is_special());
}
bool is_path_separator(const Parser& p, int c) noexcept { return c == '/' || (c == '\\' && p.url->is_special()); }

void copy_base_authority(Parser& p) {
  p.url->username.assign(p.base->username);
  p.url->password.assign(p.base->password);
  p.url->host_kind = p.base->host_kind;
  p.url->host.assign(p.base->host);
  p.url->port = p.base->port;
}
void copy_base_query(Parser& p) {
  p.url->has_query = p.base->query.has_value();
  p.url->query.assign(p.base->query.value_or(std::string_view()));
}
bool parse_host_into_url(Parser& p, std::string_view text) {
  p.url->host.clear();
  auto kind = parse_host(text, !p.url->is_special(), p.url->host);
  if (!kind) return fail(p, kind.error());
  p.url->host_kind = *kind;
  return true;
}
void start_query(Parser& p) {
  p.url->has_query = true;
  p.url->query.clear();
  p.state = State::query;
}
void start_fragment(Parser& p) {
  p.url->has_fragment = true;
  p.url->fragment.clear();
  p.state = State::fragment;
}
void begin_segment(Parser& p) {
  p.url->path.push_back('/');
  p.segment_begin = p.url->path.size();
  p.segment_open = true;
}

void shorten_path(Parser& p) {
  // URL Standard, "shorten a URL's path": a lone normalized drive letter of a file URL stays.
  std::string& path = p.url->path;
  if (path.empty()) return;
  std::size_t last = path.rfind('/');
  if (p.url->kind == SchemeKind::file && last == 0 && is_normalized_windows_drive_letter(std::string_view(path).substr(1)))
    return;
  path.resize(last);
}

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

bool scheme_state(Parser& p, int c) {
  // Step 1: the buffer is the input from p.scheme_begin to here, lower-cased when it is used.
  if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') return true;
  if (c != ':') {
    // Step 3: no scheme after all; start over.
    p.state = State::no_scheme;
    p.pointer = -1;
    return true;
  }
  // Step 2.
  std::string_view buffer = p.input.substr(p.scheme_begin, static_cast<std::size_t>(p.pointer) - p.scheme_begin);
  p.url->scheme.clear();
  for (char b : buffer) p.url->scheme.push_back(ascii_lower(static_cast<unsigned char>(b)));
  p.url->kind = scheme_kind(p.url->scheme);
  if (p.url->kind == SchemeKind::file) {
    p.state = State::file;
  } else if (p.url->is_special() && p.base && p.base->scheme == p.url->scheme) {
    // A special base with the same scheme never has an opaque path.
    p.state = State::special_relative_or_authority;
  } else if (p.url->is_special()) {
    p.state = State::special_authority_slashes;
  } else if (remaining(p).starts_with('/')) {
    p.state = State::path_or_authority;
    ++p.pointer;
  } else {
    p.url->opaque_path = true;
    p.url->path.clear();
    p.state = State::opaque_path;
  }
  return true;
}

bool no_scheme_state(Parser& p, int c) {
  if (!p.base || (p.base->opaque_path && c != '#'))
    return fail(p, p.base ? "the input is not a URL and its base cannot have relative references"
                      : "the input has no scheme and there is no base URL");
  if (p.base->opaque_path && c == '#') {
    p.url->set_scheme(p.base->scheme);
    p.url->opaque_path = true;
    p.url->path.assign(p.base->path);
    copy_base_query(p);
    start_fragment(p);
  } else if (p.base->kind != SchemeKind::file) {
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
    p.state = State::path;
    --p.pointer;
  }
  return true;
}

bool relative_state(Parser& p, int c) {
  // Step 2: the base's scheme is never "file" here.
  p.url->set_scheme(p.base->scheme);
  if (is_path_separator(p, c)) {
    p.state = State::relative_slash;
    return true;
  }
  // Step 5.
  copy_base_authority(p);
  p.url->path.assign(p.base->path);
  copy_base_query(p);
  if (c == '?') {
    start_query(p);
  } else if (c == '#') {
    start_fragment(p);
  } else if (c != kEof) {
    p.url->has_query = false;
    p.url->query.clear();
    shorten_path(p);
    p.state = State::path;
    --p.pointer;
  }
  return true;
}

bool relative_slash_state(Parser& p, int c) {
  if (p.url->is_special() && (c == '/' || c == '\\')) {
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
bool authority_state(Parser& p, int c) {
  auto begin = static_cast<std::size_t>(p.pointer);
  std::size_t end = begin;
  std::size_t last_at = std::string_view::npos;
  for (int d = c; !ends_authority(p, d); d = at(p, static_cast<std::ptrdiff_t>(++end)))
    if (d == '@') last_at = end;

  if (last_at == std::string_view::npos) {
    // Step 2: no credentials; the host state starts where the authority does.
    p.state = State::host;
    --p.pointer;
    return true;
  }
  // Step 1 for every '@', then step 2: the host must not be empty.
  if (last_at + 1 == end) return fail(p, "the URL has credentials but no host");
  std::string_view userinfo = p.input.substr(begin, last_at - begin);
  std::size_t colon = userinfo.find(':');
  append_percent_encoded(p.url->username, userinfo.substr(0, colon), kUserinfoSet);
  if (colon != std::string_view::npos) append_percent_encoded(p.url->password, userinfo.substr(colon + 1), kUserinfoSet);
  p.state = State::host;
  p.pointer = static_cast<std::ptrdiff_t>(last_at);
  return true;
}

// The host state (hostname state has the same steps without a state override).
bool host_state(Parser& p, int c) {
  auto begin = static_cast<std::size_t>(p.pointer);
  std::size_t end = begin;
  bool inside_brackets = false;
  int d = c;
  for (; !ends_authority(p, d) && !(d == ':' && !inside_brackets); d = at(p, static_cast<std::ptrdiff_t>(++end))) {
    if (d == '[') inside_brackets = true;
    if (d == ']') inside_brackets = false;
  }
  std::string_view buffer = p.input.substr(begin, end - begin);
  if (d == ':') {
    // Step 2.
    if (buffer.empty()) return fail(p, "the URL has a port but no host");
    if (!parse_host_into_url(p, buffer)) return false;
    p.state = State::port;
    p.pointer = static_cast<std::ptrdiff_t>(end);
    return true;
  }
  // Step 3.
  if (p.url->is_special() && buffer.empty()) return fail(p, "the URL has no host");
  if (!parse_host_into_url(p, buffer)) return false;
  p.state = State::path_start;
  p.pointer = static_cast<std::ptrdiff_t>(end) - 1;
  return true;
}

bool port_state(Parser& p, int c) {
  auto begin = static_cast<std::size_t>(p.pointer);
  std::size_t end = begin;
  int d = c;
  while (is_ascii_digit(d)) d = at(p, static_cast<std::ptrdiff_t>(++end));
  if (!ends_authority(p, d)) return fail(p, "the port is not a number");
  // Step 2.1.
  std::string_view digits = p.input.substr(begin, end - begin);
  if (!digits.empty()) {
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    unsigned value = 0;
    if (digits.size() > 5 || std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc() ||
        value > 65535)
      return fail(p, "the port is out of range");
    auto port = static_cast<std::uint16_t>(value);
    if (default_port(p.url->kind) == port)
      p.url->port.reset();
    else
      p.url->port = port;
  }
  p.state = State::path_start;
  p.pointer = static_cast<std::ptrdiff_t>(end) - 1;
  return true;
}

bool file_state(Parser& p, int c) {
  p.url->set_scheme("file");
  p.url->host_kind = HostKind::empty;
  p.url->host.clear();
  if (c == '/' || c == '\\') {
    p.state = State::file_slash;
    return true;
  }
  if (p.base && p.base->kind == SchemeKind::file) {
    // Step 4.
    p.url->host_kind = p.base->host_kind;
    p.url->host.assign(p.base->host);
    p.url->path.assign(p.base->path);
    copy_base_query(p);
    if (c == '?') {
      start_query(p);
    } else if (c == '#') {
      start_fragment(p);
    } else if (c != kEof) {
      p.url->has_query = false;
      p.url->query.clear();
      if (!starts_with_windows_drive_letter(from_pointer(p)))
        shorten_path(p);
      else
        p.url->path.clear();
      p.state = State::path;
      --p.pointer;
    }
    return true;
  }
  p.state = State::path;
  --p.pointer;
  return true;
}

bool file_slash_state(Parser& p, int c) {
  if (c == '/' || c == '\\') {
    p.state = State::file_host;
    return true;
  }
  if (p.base && p.base->kind == SchemeKind::file) {
    p.url->host_kind = p.base->host_kind;
    p.url->host.assign(p.base->host);
    std::string_view base_drive = first_segment(p.base->path);
    if (!starts_with_windows_drive_letter(from_pointer(p)) && is_normalized_windows_drive_letter(base_drive)) {
      p.url->path.push_back('/');
      p.url->path.append(base_drive);
    }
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
    p.state = State::path;
    begin_segment(p);
    p.url->path.append(buffer);
    return true;
  }
  if (buffer.empty()) {
    p.url->host_kind = HostKind::empty;
    p.url->host.clear();
    p.state = State::path_start;
    return true;
  }
  if (!parse_host_into_url(p, buffer)) return false;
  if (p.url->host == "localhost") {
    p.url->host_kind = HostKind::empty;
    p.url->host.clear();
  }
  p.state = State::path_start;
  return true;
}

bool path_start_state(Parser& p, int c) {
  if (p.url->is_special()) {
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

bool path_state(Parser& p, int c) {
  if (!p.segment_open) begin_segment(p);
  const bool separator = is_path_separator(p, c);
  if (!(c == kEof || separator || c == '?' || c == '#')) {
    // Step 2: percent-encode the run of code points up to the next delimiter.
    auto begin = static_cast<std::size_t>(p.pointer);
    std::size_t end = begin;
    for (int d = c; !(d == kEof || is_path_separator(p, d) || d == '?' || d == '#');) d = at(p, static_cast<std::ptrdiff_t>(++end));
    append_percent_encoded(p.url->path, p.input.substr(begin, end - begin), kPathSet);
    p.pointer = static_cast<std::ptrdiff_t>(end) - 1;
    return true;
  }
  // Step 1: the segment (the standard's buffer) ends here.
  std::string_view segment = std::string_view(p.url->path).substr(p.segment_begin);
  p.segment_open = false;
  if (is_double_dot_segment(segment)) {
    p.url->path.resize(p.segment_begin - 1);
    shorten_path(p);
    if (!separator) p.url->path.push_back('/');
  } else if (is_single_dot_segment(segment)) {
    p.url->path.resize(p.segment_begin - 1);
    if (!separator) p.url->path.push_back('/');
  } else if (p.url->kind == SchemeKind::file && p.segment_begin == 1 && is_windows_drive_letter(segment)) {
    p.url->path[p.segment_begin + 1] = ':';
  }
  if (c == '?') start_query(p);
  if (c == '#') start_fragment(p);
  return true;
}

bool opaque_path_state(Parser& p, int c) {
  if (c == '?') {
    start_query(p);
  } else if (c == '#') {
    start_fragment(p);
  } else if (c == ' ') {
    // A space before the query or fragment is encoded so that it survives serialization.
    std::string_view rest = remaining(p);
    p.url->path += (rest.starts_with('?') || rest.starts_with('#')) ? "%20" : " ";
  } else if (c != kEof) {
    auto begin = static_cast<std::size_t>(p.pointer);
    std::size_t end = begin;
    for (int d = c; !(d == kEof || d == '?' || d == '#' || d == ' ');) d = at(p, static_cast<std::ptrdiff_t>(++end));
    append_percent_encoded(p.url->path, p.input.substr(begin, end - begin), kC0ControlSet);
    p.pointer = static_cast<std::ptrdiff_t>(end) - 1;
  }
  return true;
}

bool query_state(Parser& p, int c) {
  // The run up to '#' or the end is the standard's buffer, encoded in one go.
  auto begin = static_cast<std::size_t>(p.pointer);
  std::size_t end = c == kEof ? begin : p.input.find('#', begin);
  if (end == std::string_view::npos) end = p.input.size();
  if (end > begin)
    append_percent_encoded(p.url->query, p.input.substr(begin, end - begin), p.url->is_special() ? kSpecialQuerySet : kQuerySet);
  p.pointer = static_cast<std::ptrdiff_t>(end);
  if (end < p.input.size()) start_fragment(p);
  return true;
}

bool fragment_state(Parser& p, int c) {
  if (c == kEof) return true;
  append_percent_encoded(p.url->fragment, p.input.substr(static_cast<std::size_t>(p.pointer)), kFragmentSet);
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
    case State::path: return path_state(p, c);
    case State::opaque_path: return opaque_path_state(p, c);
    case State::query: return query_state(p, c);
    case State::fragment: return fragment_state(p, c);
  }
  return fail(p, "unknown parser state");
}

std::expected<void, std::string> run(Parser& p) {
  // URL Standard, basic URL parser, step 8: the state machine.
  for (;;) {
    if (!dispatch(p, at(p, p.pointer))) return std::unexpected(std::move(p.error));
    if (p.pointer >= static_cast<std::ptrdiff_t>(p.input.size())) return {};
    ++p.pointer;
  }
}

}  // namespace

SchemeKind scheme_kind(std::string_view scheme) noexcept {
  switch (scheme.size()) {
    case 2:
      if (scheme == "ws") return SchemeKind::ws;
      break;
    case 3:
      if (scheme == "wss") return SchemeKind::wss;
      if (scheme == "ftp") return SchemeKind::ftp;
      break;
    case 4:
      if (scheme == "http") return SchemeKind::http;
      if (scheme == "file") return SchemeKind::file;
      break;
    case 5:
      if (scheme == "https") return SchemeKind::https;
      break;
    default:
      break;
  }
  return SchemeKind::not_special;
}

std::optional<std::uint16_t> default_port(SchemeKind kind) noexcept {
  switch (kind) {
    case SchemeKind::http:
    case SchemeKind::ws:
      return 80;
    case SchemeKind::https:
    case SchemeKind::wss:
      return 443;
    case SchemeKind::ftp:
      return 21;
    case SchemeKind::file:
    case SchemeKind::not_special:
      break;
  }
  return std::nullopt;
}

std::expected<void, std::string> run_basic_parser(std::string_view input, const Url* base, UrlRecord& url) {
  // Steps 1 and 2: trim C0 controls and spaces, drop tabs and newlines. Bytes that are not UTF-8
  // become U+FFFD first, as when the input is decoded from UTF-8 before parsing.
  thread_local std::string utf8_scratch;
  thread_local std::string clean_scratch;
  if (!is_ascii(input) && !is_valid_utf8(input)) {
    utf8_scratch = replace_invalid_utf8(input);
    input = utf8_scratch;
  }
  input = clean_input(input, clean_scratch);
  std::optional<Base> base_view;
  if (base) base_view.emplace(*base);
  Parser parser;
  parser.input = input;
  parser.base = base_view ? &*base_view : nullptr;
  parser.url = &url;
  return run(parser);
}

}  // namespace glintmere::url::detail

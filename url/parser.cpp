// The URL Standard's basic URL parser (without the url and state override arguments, which only
// the URL setters use). One member function per state; the comments name the standard's steps.
//
// The input is walked byte by byte. Every decision of the state machine is about ASCII code
// points, and every non-ASCII code point is percent-encoded byte by byte, so bytes of valid UTF-8
// behave as the standard's code points do. States that copy runs of input consume a whole run in
// one step and leave the pointer on its last byte.
#include "url/parser.hpp"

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
  if (input.find_first_of("\t\n\r") == std::string_view::npos) return input;
  scratch.clear();
  for (char c : input)
    if (c != '\t' && c != '\n' && c != '\r') scratch.push_back(c);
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

class BasicParser {
 public:
  BasicParser(std::string_view input, const Base* base, UrlRecord& url) : input_(input), base_(base), url_(url) {}

  std::expected<void, std::string> run();

 private:
  // Each state handles the code point c (kEof past the end) and returns false on failure, with
  // error_ set.
  bool scheme_start_state(int c);
  bool scheme_state(int c);
  bool no_scheme_state(int c);
  bool special_relative_or_authority_state(int c);
  bool path_or_authority_state(int c);
  bool relative_state(int c);
  bool relative_slash_state(int c);
  bool special_authority_slashes_state(int c);
  bool special_authority_ignore_slashes_state(int c);
  bool authority_state(int c);
  bool host_state(int c);
  bool port_state(int c);
  bool file_state(int c);
  bool file_slash_state(int c);
  bool file_host_state(int c);
  bool path_start_state(int c);
  bool path_state(int c);
  bool opaque_path_state(int c);
  bool query_state(int c);
  bool fragment_state(int c);

  bool dispatch(int c);
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  int at(std::ptrdiff_t i) const noexcept {
    return i >= 0 && static_cast<std::size_t>(i) < input_.size() ? static_cast<unsigned char>(input_[i]) : kEof;
  }
  // The input after the current code point (URL Standard, "remaining").
  std::string_view remaining() const noexcept {
    auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() ? input_.substr(next) : std::string_view();
  }
  std::string_view from_pointer() const noexcept {
    auto here = static_cast<std::size_t>(pointer_);
    return here < input_.size() ? input_.substr(here) : std::string_view();
  }
  // A delimiter of the authority, host and port states: EOF, '/', '?', '#', and '\' if special.
  bool ends_authority(int c) const noexcept {
    return c == kEof || c == '/' || c == '?' || c == '#' || (c == '\\' && url_.is_special());
  }
  bool is_path_separator(int c) const noexcept { return c == '/' || (c == '\\' && url_.is_special()); }

  void copy_base_authority() {
    url_.username.assign(base_->username);
    url_.password.assign(base_->password);
    url_.host_kind = base_->host_kind;
    url_.host.assign(base_->host);
    url_.port = base_->port;
  }
  void copy_base_query() {
    url_.has_query = base_->query.has_value();
    url_.query.assign(base_->query.value_or(std::string_view()));
  }
  void set_host(HostKind kind) { url_.host_kind = kind; }
  bool parse_host_into_url(std::string_view text) {
    url_.host.clear();
    auto kind = parse_host(text, !url_.is_special(), url_.host);
    if (!kind) return fail(kind.error());
    url_.host_kind = *kind;
    return true;
  }
  void start_query() {
    url_.has_query = true;
    url_.query.clear();
    state_ = State::query;
  }
  void start_fragment() {
    url_.has_fragment = true;
    url_.fragment.clear();
    state_ = State::fragment;
  }
  void shorten_path();
  void begin_segment() {
    url_.path.push_back('/');
    segment_begin_ = url_.path.size();
    segment_open_ = true;
  }

  std::string_view input_;
  const Base* base_;
  UrlRecord& url_;
  State state_ = State::scheme_start;
  std::ptrdiff_t pointer_ = 0;
  std::size_t scheme_begin_ = 0;  // where the scheme state's buffer starts in the input
  // The path state writes each segment straight into url_.path; the open segment starts here.
  std::size_t segment_begin_ = 0;
  bool segment_open_ = false;
  std::string error_;
};

std::expected<void, std::string> BasicParser::run() {
  // URL Standard, basic URL parser, step 8: the state machine.
  for (;;) {
    if (!dispatch(at(pointer_))) return std::unexpected(std::move(error_));
    if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) return {};
    ++pointer_;
  }
}

bool BasicParser::dispatch(int c) {
  switch (state_) {
    case State::scheme_start: return scheme_start_state(c);
    case State::scheme: return scheme_state(c);
    case State::no_scheme: return no_scheme_state(c);
    case State::special_relative_or_authority: return special_relative_or_authority_state(c);
    case State::path_or_authority: return path_or_authority_state(c);
    case State::relative: return relative_state(c);
    case State::relative_slash: return relative_slash_state(c);
    case State::special_authority_slashes: return special_authority_slashes_state(c);
    case State::special_authority_ignore_slashes: return special_authority_ignore_slashes_state(c);
    case State::authority: return authority_state(c);
    case State::host: return host_state(c);
    case State::port: return port_state(c);
    case State::file: return file_state(c);
    case State::file_slash: return file_slash_state(c);
    case State::file_host: return file_host_state(c);
    case State::path_start: return path_start_state(c);
    case State::path: return path_state(c);
    case State::opaque_path: return opaque_path_state(c);
    case State::query: return query_state(c);
    case State::fragment: return fragment_state(c);
  }
  return fail("unknown parser state");
}

bool BasicParser::scheme_start_state(int c) {
  if (is_ascii_alpha(c)) {
    scheme_begin_ = static_cast<std::size_t>(pointer_);
    state_ = State::scheme;
  } else {
    state_ = State::no_scheme;
    --pointer_;
  }
  return true;
}

bool BasicParser::scheme_state(int c) {
  // Step 1: the buffer is the input from scheme_begin_ to here, lower-cased when it is used.
  if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') return true;
  if (c != ':') {
    // Step 3: no scheme after all; start over.
    state_ = State::no_scheme;
    pointer_ = -1;
    return true;
  }
  // Step 2.
  std::string_view buffer = input_.substr(scheme_begin_, static_cast<std::size_t>(pointer_) - scheme_begin_);
  url_.scheme.clear();
  for (char b : buffer) url_.scheme.push_back(ascii_lower(static_cast<unsigned char>(b)));
  url_.kind = scheme_kind(url_.scheme);
  if (url_.kind == SchemeKind::file) {
    state_ = State::file;
  } else if (url_.is_special() && base_ && base_->scheme == url_.scheme) {
    // A special base with the same scheme never has an opaque path.
    state_ = State::special_relative_or_authority;
  } else if (url_.is_special()) {
    state_ = State::special_authority_slashes;
  } else if (remaining().starts_with('/')) {
    state_ = State::path_or_authority;
    ++pointer_;
  } else {
    url_.opaque_path = true;
    url_.path.clear();
    state_ = State::opaque_path;
  }
  return true;
}

bool BasicParser::no_scheme_state(int c) {
  if (!base_ || (base_->opaque_path && c != '#'))
    return fail(base_ ? "the input is not a URL and its base cannot have relative references"
                      : "the input has no scheme and there is no base URL");
  if (base_->opaque_path && c == '#') {
    url_.set_scheme(base_->scheme);
    url_.opaque_path = true;
    url_.path.assign(base_->path);
    copy_base_query();
    start_fragment();
  } else if (base_->kind != SchemeKind::file) {
    state_ = State::relative;
    --pointer_;
  } else {
    state_ = State::file;
    --pointer_;
  }
  return true;
}

bool BasicParser::special_relative_or_authority_state(int c) {
  if (c == '/' && remaining().starts_with('/')) {
    state_ = State::special_authority_ignore_slashes;
    ++pointer_;
  } else {
    state_ = State::relative;
    --pointer_;
  }
  return true;
}

bool BasicParser::path_or_authority_state(int c) {
  if (c == '/') {
    state_ = State::authority;
  } else {
    state_ = State::path;
    --pointer_;
  }
  return true;
}

bool BasicParser::relative_state(int c) {
  // Step 2: the base's scheme is never "file" here.
  url_.set_scheme(base_->scheme);
  if (is_path_separator(c)) {
    state_ = State::relative_slash;
    return true;
  }
  // Step 5.
  copy_base_authority();
  url_.path.assign(base_->path);
  copy_base_query();
  if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  } else if (c != kEof) {
    url_.has_query = false;
    url_.query.clear();
    shorten_path();
    state_ = State::path;
    --pointer_;
  }
  return true;
}

bool BasicParser::relative_slash_state(int c) {
  if (url_.is_special() && (c == '/' || c == '\\')) {
    state_ = State::special_authority_ignore_slashes;
  } else if (c == '/') {
    state_ = State::authority;
  } else {
    copy_base_authority();
    state_ = State::path;
    --pointer_;
  }
  return true;
}

bool BasicParser::special_authority_slashes_state(int c) {
  if (c == '/' && remaining().starts_with('/')) {
    state_ = State::special_authority_ignore_slashes;
    ++pointer_;
  } else {
    state_ = State::special_authority_ignore_slashes;
    --pointer_;
  }
  return true;
}

bool BasicParser::special_authority_ignore_slashes_state(int c) {
  if (c != '/' && c != '\\') {
    state_ = State::authority;
    --pointer_;
  }
  return true;
}

// Entered at the first code point of the authority. The standard collects the authority code
// point by code point; the userinfo it ends up with is everything before the last '@' (earlier
// '@'s percent-encoded, the first ':' separating username and password), so we find that '@'
// first and hand the rest to the host state.
bool BasicParser::authority_state(int c) {
  auto begin = static_cast<std::size_t>(pointer_);
  std::size_t end = begin;
  std::size_t last_at = std::string_view::npos;
  for (int d = c; !ends_authority(d); d = at(static_cast<std::ptrdiff_t>(++end)))
    if (d == '@') last_at = end;

  if (last_at == std::string_view::npos) {
    // Step 2: no credentials; the host state starts where the authority does.
    state_ = State::host;
    --pointer_;
    return true;
  }
  // Step 1 for every '@', then step 2: the host must not be empty.
  if (last_at + 1 == end) return fail("the URL has credentials but no host");
  std::string_view userinfo = input_.substr(begin, last_at - begin);
  std::size_t colon = userinfo.find(':');
  append_percent_encoded(url_.username, userinfo.substr(0, colon), kUserinfoSet);
  if (colon != std::string_view::npos) append_percent_encoded(url_.password, userinfo.substr(colon + 1), kUserinfoSet);
  state_ = State::host;
  pointer_ = static_cast<std::ptrdiff_t>(last_at);
  return true;
}

// The host state (hostname state has the same steps without a state override).
bool BasicParser::host_state(int c) {
  auto begin = static_cast<std::size_t>(pointer_);
  std::size_t end = begin;
  bool inside_brackets = false;
  int d = c;
  for (; !ends_authority(d) && !(d == ':' && !inside_brackets); d = at(static_cast<std::ptrdiff_t>(++end))) {
    if (d == '[') inside_brackets = true;
    if (d == ']') inside_brackets = false;
  }
  std::string_view buffer = input_.substr(begin, end - begin);
  if (d == ':') {
    // Step 2.
    if (buffer.empty()) return fail("the URL has a port but no host");
    if (!parse_host_into_url(buffer)) return false;
    state_ = State::port;
    pointer_ = static_cast<std::ptrdiff_t>(end);
    return true;
  }
  // Step 3.
  if (url_.is_special() && buffer.empty()) return fail("the URL has no host");
  if (!parse_host_into_url(buffer)) return false;
  state_ = State::path_start;
  pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
  return true;
}

bool BasicParser::port_state(int c) {
  auto begin = static_cast<std::size_t>(pointer_);
  std::size_t end = begin;
  int d = c;
  while (is_ascii_digit(d)) d = at(static_cast<std::ptrdiff_t>(++end));
  if (!ends_authority(d)) return fail("the port is not a number");
  // Step 2.1.
  std::string_view digits = input_.substr(begin, end - begin);
  if (!digits.empty()) {
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    unsigned value = 0;
    if (digits.size() > 5 || std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc() ||
        value > 65535)
      return fail("the port is out of range");
    auto port = static_cast<std::uint16_t>(value);
    if (default_port(url_.kind) == port)
      url_.port.reset();
    else
      url_.port = port;
  }
  state_ = State::path_start;
  pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
  return true;
}

bool BasicParser::file_state(int c) {
  url_.set_scheme("file");
  url_.host_kind = HostKind::empty;
  url_.host.clear();
  if (c == '/' || c == '\\') {
    state_ = State::file_slash;
    return true;
  }
  if (base_ && base_->kind == SchemeKind::file) {
    // Step 4.
    url_.host_kind = base_->host_kind;
    url_.host.assign(base_->host);
    url_.path.assign(base_->path);
    copy_base_query();
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      url_.has_query = false;
      url_.query.clear();
      if (!starts_with_windows_drive_letter(from_pointer()))
        shorten_path();
      else
        url_.path.clear();
      state_ = State::path;
      --pointer_;
    }
    return true;
  }
  state_ = State::path;
  --pointer_;
  return true;
}

bool BasicParser::file_slash_state(int c) {
  if (c == '/' || c == '\\') {
    state_ = State::file_host;
    return true;
  }
  if (base_ && base_->kind == SchemeKind::file) {
    url_.host_kind = base_->host_kind;
    url_.host.assign(base_->host);
    std::string_view base_drive = first_segment(base_->path);
    if (!starts_with_windows_drive_letter(from_pointer()) && is_normalized_windows_drive_letter(base_drive)) {
      url_.path.push_back('/');
      url_.path.append(base_drive);
    }
  }
  state_ = State::path;
  --pointer_;
  return true;
}

bool BasicParser::file_host_state(int c) {
  auto begin = static_cast<std::size_t>(pointer_);
  std::size_t end = begin;
  for (int d = c; !(d == kEof || d == '/' || d == '\\' || d == '?' || d == '#');) d = at(static_cast<std::ptrdiff_t>(++end));
  std::string_view buffer = input_.substr(begin, end - begin);
  pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
  if (is_windows_drive_letter(buffer)) {
    // Step 1.1: "file://C:/" is a path, not a host; the buffer becomes the path's first segment.
    state_ = State::path;
    begin_segment();
    url_.path.append(buffer);
    return true;
  }
  if (buffer.empty()) {
    url_.host_kind = HostKind::empty;
    url_.host.clear();
    state_ = State::path_start;
    return true;
  }
  if (!parse_host_into_url(buffer)) return false;
  if (url_.host == "localhost") {
    url_.host_kind = HostKind::empty;
    url_.host.clear();
  }
  state_ = State::path_start;
  return true;
}

bool BasicParser::path_start_state(int c) {
  if (url_.is_special()) {
    state_ = State::path;
    if (c != '/' && c != '\\') --pointer_;
  } else if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  } else if (c != kEof) {
    state_ = State::path;
    if (c != '/') --pointer_;
  }
  return true;
}

void BasicParser::shorten_path() {
  // URL Standard, "shorten a URL's path": a lone normalized drive letter of a file URL stays.
  std::string& path = url_.path;
  if (path.empty()) return;
  std::size_t last = path.rfind('/');
  if (url_.kind == SchemeKind::file && last == 0 && is_normalized_windows_drive_letter(std::string_view(path).substr(1)))
    return;
  path.resize(last);
}

bool BasicParser::path_state(int c) {
  if (!segment_open_) begin_segment();
  const bool separator = is_path_separator(c);
  if (!(c == kEof || separator || c == '?' || c == '#')) {
    // Step 2: percent-encode the run of code points up to the next delimiter.
    auto begin = static_cast<std::size_t>(pointer_);
    std::size_t end = begin;
    for (int d = c; !(d == kEof || is_path_separator(d) || d == '?' || d == '#');) d = at(static_cast<std::ptrdiff_t>(++end));
    append_percent_encoded(url_.path, input_.substr(begin, end - begin), kPathSet);
    pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
    return true;
  }
  // Step 1: the segment (the standard's buffer) ends here.
  std::string_view segment = std::string_view(url_.path).substr(segment_begin_);
  segment_open_ = false;
  if (is_double_dot_segment(segment)) {
    url_.path.resize(segment_begin_ - 1);
    shorten_path();
    if (!separator) url_.path.push_back('/');
  } else if (is_single_dot_segment(segment)) {
    url_.path.resize(segment_begin_ - 1);
    if (!separator) url_.path.push_back('/');
  } else if (url_.kind == SchemeKind::file && segment_begin_ == 1 && is_windows_drive_letter(segment)) {
    url_.path[segment_begin_ + 1] = ':';
  }
  if (c == '?') start_query();
  if (c == '#') start_fragment();
  return true;
}

bool BasicParser::opaque_path_state(int c) {
  if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  } else if (c == ' ') {
    // A space before the query or fragment is encoded so that it survives serialization.
    std::string_view rest = remaining();
    url_.path += (rest.starts_with('?') || rest.starts_with('#')) ? "%20" : " ";
  } else if (c != kEof) {
    auto begin = static_cast<std::size_t>(pointer_);
    std::size_t end = begin;
    for (int d = c; !(d == kEof || d == '?' || d == '#' || d == ' ');) d = at(static_cast<std::ptrdiff_t>(++end));
    append_percent_encoded(url_.path, input_.substr(begin, end - begin), kC0ControlSet);
    pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
  }
  return true;
}

bool BasicParser::query_state(int c) {
  // The run up to '#' or the end is the standard's buffer, encoded in one go.
  auto begin = static_cast<std::size_t>(pointer_);
  std::size_t end = c == kEof ? begin : input_.find('#', begin);
  if (end == std::string_view::npos) end = input_.size();
  if (end > begin)
    append_percent_encoded(url_.query, input_.substr(begin, end - begin), url_.is_special() ? kSpecialQuerySet : kQuerySet);
  pointer_ = static_cast<std::ptrdiff_t>(end);
  if (end < input_.size()) start_fragment();
  return true;
}

bool BasicParser::fragment_state(int c) {
  if (c == kEof) return true;
  append_percent_encoded(url_.fragment, input_.substr(static_cast<std::size_t>(pointer_)), kFragmentSet);
  pointer_ = static_cast<std::ptrdiff_t>(input_.size());
  return true;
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
  BasicParser parser(input, base_view ? &*base_view : nullptr, url);
  return parser.run();
}

}  // namespace glintmere::url::detail

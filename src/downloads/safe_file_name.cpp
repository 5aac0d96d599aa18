#include "src/downloads/safe_file_name.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "url/utf8.hpp"

namespace glintmere {
namespace {

constexpr char kFallbackName[] = "attachment";
constexpr std::size_t kMaxChars = 200;
constexpr std::size_t kMaxBytes = 240;
constexpr std::size_t kMaxExtensionBytes = 16;

// Unicode's White_Space property.
bool is_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Controls, and the marks that reorder text: a name that reads "invoice\u202Efdp.exe" shows as
// "invoiceexe.pdf" in a notice or a save panel, and is a program.
bool is_bidi_control(char32_t c) {
  return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool is_dropped(char32_t c) {
  return c <= 0x1F || c == U'"' || c == U'\\' || (c >= 0x7F && c <= 0x9F) || is_bidi_control(c);
}

bool is_replaced(char32_t c) {
  return c == U':' || c == U'<' || c == U'>' || c == U'?' || c == U'*' || c == U'|';
}

bool is_whitespace_or_dot(char32_t c) { return c == U'.' || is_whitespace(c); }

std::size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  url::detail::decode_utf8(url::detail::replace_invalid_utf8(text), out);
  return out;
}

std::string encode(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) url::detail::append_utf8(out, c);
  return out;
}

void trim_end(std::u32string& text) {
  while (!text.empty() && is_whitespace_or_dot(text.back())) text.pop_back();
}

char32_t fold_ascii(char32_t c) { return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c; }

bool is_reserved(std::u32string_view name) {
  static constexpr std::array<std::u32string_view, 32> kReserved = {
      U"con",  U"prn",  U"aux",  U"nul",  U"com0", U"com1", U"com2",    U"com3",     U"com4", U"com5", U"com6",
      U"com7", U"com8", U"com9", U"lpt0", U"lpt1", U"lpt2", U"lpt3",    U"lpt4",     U"lpt5", U"lpt6", U"lpt7",
      U"lpt8", U"lpt9", U"com¹", U"com²", U"com³", U"lpt¹", U"lpt²",    U"lpt³",     U"conin$", U"conout$"};
  std::u32string_view head = name.substr(0, name.find(U'.'));
  while (!head.empty() && is_whitespace(head.back())) head.remove_suffix(1);
  // The longest reserved name has seven characters: anything longer is decided without folding it.
  if (head.size() > 7) return false;
  std::u32string folded(head);
  std::transform(folded.begin(), folded.end(), folded.begin(), fold_ascii);
  return std::find(kReserved.begin(), kReserved.end(), folded) != kReserved.end();
}

std::u32string fit(std::u32string_view name) {
  std::u32string_view stem = name;
  std::u32string_view extension;
  if (const std::size_t dot = name.rfind(U'.'); dot != std::u32string_view::npos && dot != 0) {
    std::size_t bytes = 0;
    for (char32_t c : name.substr(dot)) bytes += utf8_length(c);
    if (bytes <= kMaxExtensionBytes) {
      stem = name.substr(0, dot);
      extension = name.substr(dot);
    }
  }
  std::size_t extension_bytes = 0;
  for (char32_t c : extension) extension_bytes += utf8_length(c);
  const std::size_t char_budget = kMaxChars - extension.size();
  const std::size_t byte_budget = kMaxBytes - extension_bytes;

  std::size_t kept = 0, bytes = 0;
  while (kept < stem.size() && kept < char_budget && bytes + utf8_length(stem[kept]) <= byte_budget)
    bytes += utf8_length(stem[kept++]);

  std::u32string out(stem.substr(0, kept));
  out.append(extension);
  trim_end(out);
  if (out.empty()) return std::u32string(std::begin(kFallbackName), std::end(kFallbackName) - 1);
  return out;
}

}  // namespace

std::string sanitize_file_name(std::string_view raw) {
  // 1. The last segment: separators are ASCII, so the bytes can be searched before decoding.
  if (const std::size_t separator = raw.find_last_of("/\\"); separator != std::string_view::npos)
    raw.remove_prefix(separator + 1);

  // 2. Dropped characters go.
  std::u32string name = decode(raw);
  std::erase_if(name, is_dropped);

  // 3. Whitespace and dots go from both ends.
  trim_end(name);
  std::size_t first = 0;
  while (first < name.size() && is_whitespace_or_dot(name[first])) ++first;
  name.erase(0, first);

  // 4. Nothing left.
  if (name.empty()) return kFallbackName;

  // 5. Characters that are separators or wildcards elsewhere become '_'.
  std::replace_if(name.begin(), name.end(), is_replaced, U'_');

  // 6-8. A reserved device name is prefixed, before and (since cutting can leave one) after fitting.
  if (is_reserved(name)) name.insert(name.begin(), U'_');
  std::u32string fitted = fit(name);
  if (is_reserved(fitted)) {
    fitted.insert(fitted.begin(), U'_');
    fitted = fit(fitted);
  }
  return encode(fitted);
}

std::string fit_file_name(std::string_view name) { return encode(fit(decode(name))); }

bool is_reserved_device_name(std::string_view name) { return is_reserved(decode(name)); }

}  // namespace glintmere

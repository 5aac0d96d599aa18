#include "url/ip_address.hpp"

#include <optional>

namespace glintmere::url::detail {

namespace {

constexpr std::uint64_t kTooBig = std::uint64_t{1} << 40;  // any part this large fails anyway

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

int digit_value(char c, int radix) noexcept {
  int value = -1;
  if (c >= '0' && c <= '9')
    value = c - '0';
  else if (c >= 'a' && c <= 'f')
    value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    value = c - 'A' + 10;
  return value < radix ? value : -1;
}

int hex_digit(int c) noexcept { return c < 0 ? -1 : digit_value(static_cast<char>(c), 16); }

// URL Standard, IPv4 number parser. Values are clamped at kTooBig, which every caller rejects.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) noexcept {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : input) {
    int digit = digit_value(c, radix);
    if (digit < 0) return std::nullopt;
    value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
    if (value > kTooBig) value = kTooBig;
  }
  return value;
}

// The usual form of an IPv4 address, four decimal numbers of 0 to 255 without leading zeros
// ("192.168.1.1"), in one pass; nullopt for every other form, which parse_ipv4 takes apart.
std::optional<std::uint32_t> parse_dotted_decimal(std::string_view input) noexcept {
  std::uint32_t address = 0;
  unsigned part = 0, digits = 0, dots = 0;
  for (char c : input) {
    if (is_digit(c)) {
      if (digits == 1 && part == 0) return std::nullopt;  // a leading zero: octal
      part = part * 10 + static_cast<unsigned>(c - '0');
      if (++digits > 3 || part > 255) return std::nullopt;
    } else if (c == '.' && digits > 0 && ++dots <= 3) {
      address = address << 8 | part;
      part = digits = 0;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || dots != 3) return std::nullopt;
  return address << 8 | part;
}

}  // namespace

bool ends_in_a_number(std::string_view input) noexcept {
  // Only the last part matters, so find it without splitting the whole domain.
  // A trailing empty part is ignored; what is left of "." or "" has no number in it.
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  // Most domains end in a letter that no number can end in: not a hex digit, not the 'x' of "0x".
  if (input.empty() || (digit_value(input.back(), 16) < 0 && input.back() != 'x' && input.back() != 'X')) return false;
  std::size_t dot = input.rfind('.');
  std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  // Digits, or a number with a "0x" prefix: either way the part starts with a digit.
  if (last.empty() || !is_digit(last.front())) return false;
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && is_digit(c);
  if (all_digits) return true;
  return parse_ipv4_number(last).has_value();
}

std::expected<std::uint32_t, std::string> parse_ipv4(std::string_view input) {
  if (auto address = parse_dotted_decimal(input)) return *address;
  // Strictly split on '.', with a trailing empty part dropped.
  if (input.size() > 1 && input.back() == '.') input.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    std::size_t dot = input.find('.', start);
    std::string_view part = input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == 4) return std::unexpected("IPv4 address has more than four parts");
    auto number = parse_ipv4_number(part);
    if (!number) return std::unexpected("IPv4 address part \"" + std::string(part) + "\" is not a number");
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return std::unexpected("IPv4 address part is greater than 255");
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return std::unexpected("IPv4 address is out of range");
  std::uint64_t address = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

// URL Standard, IPv6 parser. `c` is a code unit or -1 past the end; non-ASCII bytes never match.
std::expected<Ipv6Address, std::string> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  std::size_t group_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  auto at = [&](std::size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : -1; };
  auto fail = [](const char* why) { return std::unexpected(std::string("invalid IPv6 address: ") + why); };

  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return fail("it starts with a single ':'");
    pointer += 2;
    ++group_index;
    compress = group_index;
  }
  while (at(pointer) != -1) {
    if (group_index == 8) return fail("it has more than eight groups");
    if (at(pointer) == ':') {
      if (compress) return fail("it has more than one '::'");
      ++pointer;
      ++group_index;
      compress = group_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && hex_digit(at(pointer)) >= 0) {
      value = value * 0x10 + static_cast<unsigned>(hex_digit(at(pointer)));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      // An IPv4 address in the last two groups.
      if (length == 0) return fail("an IPv4 part starts with '.'");
      pointer -= length;
      if (group_index > 6) return fail("the IPv4 part does not fit");
      int numbers_seen = 0;
      while (at(pointer) != -1) {
        std::optional<unsigned> ipv4_part;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4)
            ++pointer;
          else
            return fail("the IPv4 part is malformed");
        }
        if (at(pointer) < '0' || at(pointer) > '9') return fail("the IPv4 part has a non-digit");
        while (at(pointer) >= '0' && at(pointer) <= '9') {
          unsigned number = static_cast<unsigned>(at(pointer) - '0');
          if (!ipv4_part)
            ipv4_part = number;
          else if (*ipv4_part == 0)
            return fail("an IPv4 part has a leading zero");
          else
            ipv4_part = *ipv4_part * 10 + number;
          if (*ipv4_part > 255) return fail("an IPv4 part is greater than 255");
          ++pointer;
        }
        address[group_index] = static_cast<std::uint16_t>(address[group_index] * 0x100 + *ipv4_part);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++group_index;
      }
      if (numbers_seen != 4) return fail("the IPv4 part has fewer than four numbers");
      break;
    }
    if (at(pointer) == ':') {
      ++pointer;
      if (at(pointer) == -1) return fail("it ends with a single ':'");
    } else if (at(pointer) != -1) {
      return fail("it has an unexpected code point");
    }
    address[group_index] = static_cast<std::uint16_t>(value);
    ++group_index;
  }
  if (compress) {
    std::size_t swaps = group_index - *compress;
    group_index = 7;
    while (group_index != 0 && swaps > 0) {
      std::swap(address[group_index], address[*compress + swaps - 1]);
      --group_index;
      --swaps;
    }
  } else if (group_index != 8) {
    return fail("it has fewer than eight groups");
  }
  return address;
}

void append_ipv4(std::string& out, std::uint32_t address) {
  char text[16];  // "255.255.255.255"
  char* end = text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    unsigned part = (address >> shift) & 0xFF;
    if (part >= 100) *end++ = static_cast<char>('0' + part / 100);
    if (part >= 10) *end++ = static_cast<char>('0' + part / 10 % 10);
    *end++ = static_cast<char>('0' + part % 10);
    if (shift != 0) *end++ = '.';
  }
  out.append(text, static_cast<std::size_t>(end - text));
}

void append_ipv6(std::string& out, const Ipv6Address& address) {
  // The first longest run of two or more zero groups is compressed to "::".
  std::optional<std::size_t> compress;
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > best_length) {
      best_length = end - i;
      compress = i;
    }
    i = end;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  char text[40];  // eight groups of four digits and seven ':'
  char* to = text;
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      if (i == 0) *to++ = ':';
      *to++ = ':';
      ignore_zero = true;
      continue;
    }
    // Lower-case hex without leading zeros.
    unsigned group = address[i];
    int shift = group >= 0x1000 ? 12 : group >= 0x100 ? 8 : group >= 0x10 ? 4 : 0;
    for (; shift >= 0; shift -= 4) *to++ = kHex[(group >> shift) & 15];
    if (i != 7) *to++ = ':';
  }
  out.append(text, static_cast<std::size_t>(to - text));
}

}  // namespace glintmere::url::detail

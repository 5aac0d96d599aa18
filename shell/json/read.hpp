#pragma once
// Typed reading of parsed JSON values: exact JSON types, integer ranges, optional values, arrays and
// records, each failure a readable message (see messages.hpp for the wording).
//
//   read<T>(value)        T is std::string, bool, any integer type, std::optional<U>, std::vector<U>,
//                         or a record type described by json_record (record.hpp).
//   parse_as<T>(text)     parse (parse.hpp) and read<T> in one step, for whole files.
//
// Integers: only a JSON integer is read as an integer. A number written with a fraction or an
// exponent is a floating point value in JSON text and is refused even when its value is whole
// ("1.0" and "1e3" are not integers), as is any integer beyond 64 bits, which the parser keeps as a
// floating point value. Out of range: "invalid value: integer `-1`, expected an integer from 0 to
// 4294967295"; wrong type: "invalid type: floating point `1.5`, expected an integer from 0 to
// 4294967295".
//
// Never throw. Safe from any thread.
#include <concepts>
#include <cstddef>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/json/messages.hpp"
#include "shell/json/parse.hpp"

namespace glintmere::json {

// A JSON string; anything else is "invalid type: ..., expected a string".
std::expected<std::string, std::string> read_string(const nlohmann::json& value);

// true or false; anything else is "invalid type: ..., expected a boolean".
std::expected<bool, std::string> read_bool(const nlohmann::json& value);

// A JSON string equal to one of `words` (exact bytes), given as its index in `words`. Another text is
// "unknown value `x`, expected `a` or `b`" ("expected one of `a`, `b`, `c`" for three or more); a
// value that is not a string is "invalid type: ..., expected a string".
std::expected<std::size_t, std::string> read_word(const nlohmann::json& value,
                                                  std::span<const std::string_view> words);

// A JSON integer from `min` to `max`, both included.
template <std::integral T>
  requires(!std::same_as<T, bool>)
std::expected<T, std::string> read_integer(const nlohmann::json& value, T min, T max) {
  const auto expectation = [&] { return integer_expectation(std::to_string(min), std::to_string(max)); };
  // nlohmann counts an unsigned number as an integer too, so unsigned is asked for first.
  if (const auto* number = value.get_ptr<const nlohmann::json::number_unsigned_t*>()) {
    if (std::cmp_less(*number, min) || std::cmp_greater(*number, max)) {
      return std::unexpected(invalid_value(value, expectation()));
    }
    return static_cast<T>(*number);
  }
  if (const auto* number = value.get_ptr<const nlohmann::json::number_integer_t*>()) {
    if (std::cmp_less(*number, min) || std::cmp_greater(*number, max)) {
      return std::unexpected(invalid_value(value, expectation()));
    }
    return static_cast<T>(*number);
  }
  return std::unexpected(invalid_type(value, expectation()));
}

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class>
inline constexpr bool unreadable = false;
}  // namespace detail

// A record type names its layout with a function found by argument-dependent lookup (record.hpp):
//   auto json_record(std::type_identity<ShareFile>) { return json::record<ShareFile>(...); }
template <class T>
concept described_record = requires { json_record(std::type_identity<T>{}); };

template <class T>
std::expected<T, std::string> read(const nlohmann::json& value) {
  if constexpr (std::same_as<T, std::string>) {
    return read_string(value);
  } else if constexpr (std::same_as<T, bool>) {
    return read_bool(value);
  } else if constexpr (std::integral<T>) {
    return read_integer<T>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
  } else if constexpr (detail::is_optional<T>::value) {
    // null is the absent value; anything else must read as the inner type.
    if (value.is_null()) return T{};
    auto inner = read<typename T::value_type>(value);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return T{std::move(*inner)};
  } else if constexpr (detail::is_vector<T>::value) {
    const auto* elements = value.get_ptr<const nlohmann::json::array_t*>();
    if (elements == nullptr) return std::unexpected(invalid_type(value, "a sequence"));
    T out;
    out.reserve(elements->size());
    for (const auto& element : *elements) {
      auto item = read<typename T::value_type>(element);
      if (!item) return std::unexpected(std::move(item.error()));
      out.push_back(std::move(*item));
    }
    return out;
  } else if constexpr (described_record<T>) {
    return read_record(value, json_record(std::type_identity<T>{}));
  } else {
    static_assert(detail::unreadable<T>, "no JSON reader for this type; describe it with json_record");
  }
}

// Parses `text` strictly and reads it as T: the whole-file reader (request.json, appearance.json).
template <class T>
std::expected<T, std::string> parse_as(std::string_view text) {
  auto value = parse(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return read<T>(*value);
}

}  // namespace glintmere::json

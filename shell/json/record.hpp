#pragma once
// Records: a struct read from a JSON object by exact key and, where its layout allows it, from a
// JSON array of its values in field order. A layout is declared once, beside the struct, by a
// json_record function that argument-dependent lookup finds; read<T>, read<std::vector<T>>,
// parse_as<T> and read_arg<T> then read the struct wherever it appears.
//
//   struct ShareFile {
//     std::string name;
//     std::string type;  // "" when missing
//   };
//   inline auto json_record(std::type_identity<ShareFile>) {
//     namespace json = glintmere::json;
//     return json::record<ShareFile>("ShareFile", json::array_form(1, 2),
//                                    json::required_field("name", &ShareFile::name),
//                                    json::optional_field("type", &ShareFile::type));
//   }
//
// Reading starts from a value-initialised T{}, so the struct's member initialisers are the defaults
// of optional fields.
// - From an object: each field is looked up by its exact key; keys the layout does not name are
//   skipped. A missing required field is "missing field `name`"; a missing optional field keeps its
//   default. (A key given twice never gets here: the parser refuses it.)
// - From an array, only when the layout has an array form: element i is field i. Fewer than `min`
//   or more than `max` elements is "invalid length 3, expected struct ShareFile with 1 or 2
//   elements"; fields after the last element keep their defaults (`min` must cover the required
//   fields; a required field left out is refused the same way).
// - Any other value: "invalid type: string \"x\", expected struct ShareFile".
// Fields are read in declaration order and the first failure is the result. A field's value is read
// with read<M> for a member of type M, or with the reader passed as the third argument: any callable
// taking const nlohmann::json& and giving std::expected<M, std::string>.
#include <algorithm>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "shell/json/messages.hpp"
#include "shell/json/read.hpp"

namespace glintmere::json {

// The element counts an array of a record's values may have.
struct ArrayForm {
  std::size_t min;
  std::size_t max;
};

constexpr ArrayForm array_form(std::size_t min, std::size_t max) { return {min, max}; }

// For a record read from an object only.
inline constexpr std::optional<ArrayForm> object_only = std::nullopt;

template <class M>
struct ReadAs {
  std::expected<M, std::string> operator()(const nlohmann::json& value) const { return read<M>(value); }
};

template <class T, class M, class Reader>
struct Field {
  std::string_view key;
  M T::*member;
  bool required;
  Reader read;
};

template <class T, class M>
constexpr Field<T, M, ReadAs<M>> required_field(std::string_view key, M T::*member) {
  return {key, member, true, {}};
}
template <class T, class M, class Reader>
constexpr Field<T, M, Reader> required_field(std::string_view key, M T::*member, Reader reader) {
  return {key, member, true, std::move(reader)};
}
template <class T, class M>
constexpr Field<T, M, ReadAs<M>> optional_field(std::string_view key, M T::*member) {
  return {key, member, false, {}};
}
template <class T, class M, class Reader>
constexpr Field<T, M, Reader> optional_field(std::string_view key, M T::*member, Reader reader) {
  return {key, member, false, std::move(reader)};
}

template <class T, class... Fields>
struct Record {
  std::string_view name;  // as the messages name it: "struct <name>"
  std::optional<ArrayForm> array;
  std::tuple<Fields...> fields;
};

template <class T, class... Fields>
constexpr Record<T, Fields...> record(std::string_view name, std::optional<ArrayForm> array,
                                      Fields... fields) {
  return {name, array, std::tuple<Fields...>(std::move(fields)...)};
}

namespace detail {

// Stores the field's value read from `value` into `out`, or gives the reader's message.
template <class T, class Field>
std::optional<std::string> read_field(T& out, const Field& field, const nlohmann::json& value) {
  auto read = field.read(value);
  if (!read) return std::move(read.error());
  out.*field.member = std::move(*read);
  return std::nullopt;
}

}  // namespace detail

template <class T, class... Fields>
std::expected<T, std::string> read_record(const nlohmann::json& value, const Record<T, Fields...>& layout) {
  T out{};
  std::optional<std::string> error;

  if (const auto* members = value.get_ptr<const nlohmann::json::object_t*>()) {
    const auto one = [&](const auto& field) {
      const auto found = members->find(field.key);
      if (found == members->end()) {
        if (field.required) error = missing_field(field.key);
      } else {
        error = detail::read_field(out, field, found->second);
      }
      return !error;
    };
    std::apply([&](const auto&... fields) { static_cast<void>((one(fields) && ...)); }, layout.fields);
  } else if (const auto* elements = value.get_ptr<const nlohmann::json::array_t*>();
             elements != nullptr && layout.array) {
    const std::size_t min = layout.array->min;
    const std::size_t max = std::min(layout.array->max, sizeof...(Fields));
    const auto wrong_length = [&] {
      return invalid_length(elements->size(), record_length_expectation(layout.name, min, max));
    };
    if (elements->size() < min || elements->size() > max) return std::unexpected(wrong_length());
    std::size_t index = 0;
    const auto one = [&](const auto& field) {
      const std::size_t at = index++;
      if (at < elements->size()) {
        error = detail::read_field(out, field, (*elements)[at]);
      } else if (field.required) {
        error = wrong_length();
      }
      return !error;
    };
    std::apply([&](const auto&... fields) { static_cast<void>((one(fields) && ...)); }, layout.fields);
  } else {
    return std::unexpected(invalid_type(value, "struct " + std::string(layout.name)));
  }

  if (error) return std::unexpected(std::move(*error));
  return out;
}

}  // namespace glintmere::json

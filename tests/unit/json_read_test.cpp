// Typed reading of single values and command arguments: exact types, integer ranges, optional
// values, arrays, words.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "shell/json/args.hpp"
#include "shell/json/parse.hpp"
#include "shell/json/read.hpp"

namespace glintmere::json {
namespace {

// This parses with the strict parser. On failure it records a non-fatal failure and returns a null
// json, so the test keeps going and the later read reports a null type instead of crashing.
nlohmann::json value_of(std::string_view text) {
  auto parsed = parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? *parsed : nlohmann::json();
}

// The expected value, or the expected message when `ok` is false.
template <class T>
struct Case {
  // value is compared only when ok is true, and message only when it is false. The other field is
  // a placeholder.
  std::string text;
  bool ok;
  T value;
  std::string message;
};

template <class T>
void check(const Case<T>& c) {
  // read<T> picks its reader by T, so the same check serves integers, strings, optionals and
  // vectors.
  const auto read_value = read<T>(value_of(c.text));
  if (c.ok) {
    ASSERT_TRUE(read_value.has_value()) << c.text << " -> " << read_value.error();
    EXPECT_EQ(*read_value, c.value) << c.text;
  } else {
    ASSERT_FALSE(read_value.has_value()) << c.text;
    EXPECT_EQ(read_value.error(), c.message) << c.text;
  }
}

TEST(JsonRead, Uint32AcceptsOnlyIntegersInRange) {
  const std::string range = "expected an integer from 0 to 4294967295";
  // "invalid value" is reported only for an integer outside the range. Every other kind gives
  // "invalid type", including whole floats such as 1.0. "-0" reads as 0. Floats are printed in
  // shortest round-trip form with ".0" on whole values, so "1e3" shows as 1000.0 and 2^64 as
  // 1.8446744073709552e+19. Strings are quoted, and null, sequence and map carry no value.
  const Case<std::uint32_t> cases[] = {
      {"0", true, 0, ""},
      {"4294967295", true, 4294967295U, ""},
      {"-0", true, 0, ""},
      {"-1", false, 0, "invalid value: integer `-1`, " + range},
      {"4294967296", false, 0, "invalid value: integer `4294967296`, " + range},
      {"18446744073709551615", false, 0, "invalid value: integer `18446744073709551615`, " + range},
      {"-9223372036854775808", false, 0, "invalid value: integer `-9223372036854775808`, " + range},
      {"1.5", false, 0, "invalid type: floating point `1.5`, " + range},
      {"1.0", false, 0, "invalid type: floating point `1.0`, " + range},
      {"1e3", false, 0, "invalid type: floating point `1000.0`, " + range},
      {"18446744073709551616", false, 0, "invalid type: floating point `1.8446744073709552e+19`, " + range},
      {"\"5\"", false, 0, "invalid type: string \"5\", " + range},
      {"true", false, 0, "invalid type: boolean `true`, " + range},
      {"null", false, 0, "invalid type: null, " + range},
      {"[1]", false, 0, "invalid type: sequence, " + range},
      {"{}", false, 0, "invalid type: map, " + range},
  };
  for (const auto& c : cases) check(c);
}

TEST(JsonRead, SignedAndWideIntegersUseTheirTypesRange) {
  check<std::int8_t>({"-128", true, -128, ""});
  check<std::int8_t>({"127", true, 127, ""});
  // The range in the message comes from the target type, here int8_t with -128 to 127.
  check<std::int8_t>({"128", false, 0, "invalid value: integer `128`, expected an integer from -128 to 127"});
  check<std::int64_t>({"-9223372036854775808", true, INT64_MIN, ""});
  // One past INT64_MAX parses as an unsigned integer, so it counts as a value error rather than a
  // type error.
  check<std::int64_t>({"9223372036854775808", false, 0,
                       "invalid value: integer `9223372036854775808`, expected an integer from "
                       "-9223372036854775808 to 9223372036854775807"});
  check<std::uint64_t>({"18446744073709551615", true, UINT64_MAX, ""});
  // -1 read as uint64_t is still a value error, naming the full unsigned range.
  check<std::uint64_t>({"-1", false, 0, "invalid value: integer `-1`, expected an integer from 0 to 18446744073709551615"});
}

TEST(JsonRead, IntegerWithOwnRange) {
  // read_integer narrows the range itself. With a lower bound of 1, the 0 below is refused and the
  // message names 1 as the low end.
  const auto uid = [](std::string_view text) { return read_integer<std::uint32_t>(value_of(text), 1, 4294967295U); };
  EXPECT_EQ(uid("1"), 1U);
  EXPECT_EQ(uid("0").error(), "invalid value: integer `0`, expected an integer from 1 to 4294967295");
}

// There is no conversion between kinds: 5 is not a string, 0 is not a boolean, and the string
// "true" is not a boolean.
TEST(JsonRead, StringsAndBooleansNeedTheirOwnType) {
  // The escape is decoded, so the JSON text "a\"b" reads as the three characters a"b.
  check<std::string>({"\"a\\\"b\"", true, "a\"b", ""});
  check<std::string>({"5", false, "", "invalid type: integer `5`, expected a string"});
  check<std::string>({"null", false, "", "invalid type: null, expected a string"});
  check<std::string>({"false", false, "", "invalid type: boolean `false`, expected a string"});
  check<bool>({"true", true, true, ""});
  check<bool>({"0", false, false, "invalid type: integer `0`, expected a boolean"});
  check<bool>({"\"true\"", false, false, "invalid type: string \"true\", expected a boolean"});
}

TEST(JsonRead, OptionalTakesNullAsAbsent) {
  using Text = std::optional<std::string>;
  // null is read as no value, but the empty string is a value that is present.
  check<Text>({"null", true, std::nullopt, ""});
  check<Text>({"\"\"", true, "", ""});
  // A wrong kind inside an optional reports the inner type's message, with no mention that null
  // would have been allowed.
  check<Text>({"1", false, std::nullopt, "invalid type: integer `1`, expected a string"});
}

TEST(JsonRead, ArraysReadEveryElement) {
  using Texts = std::vector<std::string>;
  check<Texts>({"[]", true, {}, ""});
  check<Texts>({"[\"a\",\"b\"]", true, {"a", "b"}, ""});
  // The first bad element's message is returned on its own, without its index in the array.
  check<Texts>({"[\"a\",1]", false, {}, "invalid type: integer `1`, expected a string"});
  // Anything that is not an array fails as a whole with "expected a sequence" before any element
  // is read.
  check<Texts>({"\"a\"", false, {}, "invalid type: string \"a\", expected a sequence"});
  check<Texts>({"{}", false, {}, "invalid type: map, expected a sequence"});
  // Element types compose, so a null in the middle becomes an empty optional in its place.
  check<std::vector<std::optional<std::uint8_t>>>({"[1,null,255]", true, {1, std::nullopt, 255}, ""});
}

TEST(JsonRead, WordsFromAFixedSet) {
  constexpr std::array<std::string_view, 2> sounds{"new-mail", "reminder"};
  // On success the result is the index of the word in the set, so "reminder" gives 1.
  EXPECT_EQ(read_word(value_of("\"reminder\""), sounds), 1U);
  // Matching is case-sensitive. With two choices the list is joined by "or".
  EXPECT_EQ(read_word(value_of("\"Reminder\""), sounds).error(),
            "unknown value `Reminder`, expected `new-mail` or `reminder`");
  EXPECT_EQ(read_word(value_of("1"), sounds).error(), "invalid type: integer `1`, expected a string");
  constexpr std::array<std::string_view, 3> modes{"ask", "auto", "off"};
  // With three or more choices the list reads "one of" with commas, and the empty string is
  // refused like any other unknown word.
  EXPECT_EQ(read_word(value_of("\"\""), modes).error(), "unknown value ``, expected one of `ask`, `auto`, `off`");
  constexpr std::array<std::string_view, 1> one{"only"};
  // A single allowed word is named on its own.
  EXPECT_EQ(read_word(value_of("\"x\""), one).error(), "unknown value `x`, expected `only`");
}

TEST(JsonRead, ParseAsReadsAWholeText) {
  // parse_as parses the whole text and then reads T. Errors from either step come through
  // unchanged.
  EXPECT_EQ(parse_as<std::vector<bool>>(" [true,false] "), (std::vector<bool>{true, false}));
  // The column is the parser's, here the x at column 6.
  EXPECT_EQ(parse_as<bool>("true x").error(), "trailing characters at line 1 column 6");
  EXPECT_EQ(parse_as<bool>("1").error(), "invalid type: integer `1`, expected a boolean");
}

// read_arg returns an expected holding an optional. A missing key is a success with no value, so
// the caller decides whether absence is an error, while a key that is present with a wrong kind or
// range is an error.
TEST(JsonArgs, RequiredArgumentMissingIsToldApartFromWrong) {
  const auto payload = value_of(R"({"count":5,"title":"Hi","none":null,"big":4294967296})");
  EXPECT_EQ(read_arg<std::uint32_t>(payload, "count").value(), std::optional<std::uint32_t>(5));
  EXPECT_EQ(read_arg<std::string>(payload, "title").value(), std::optional<std::string>("Hi"));

  const auto missing = read_arg<std::string>(payload, "body");
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());

  EXPECT_EQ(read_arg<std::string>(payload, "count").error(), "invalid type: integer `5`, expected a string");
  // For read_arg a null value is a type error and does not count as missing.
  EXPECT_EQ(read_arg<std::string>(payload, "none").error(), "invalid type: null, expected a string");
  // The range check is the same as for a single value: 4294967296 is one past uint32_t.
  EXPECT_EQ(read_arg<std::uint32_t>(payload, "big").error(),
            "invalid value: integer `4294967296`, expected an integer from 0 to 4294967295");
  // Keys are exact.
  EXPECT_FALSE(read_arg<std::string>(payload, "Title")->has_value());
}

// read_optional_arg treats a missing key and null alike as absent.
TEST(JsonArgs, OptionalArgumentMissingOrNullIsAbsent) {
  const auto payload = value_of(R"({"code":"123","sound":null,"uid":-1})");
  EXPECT_EQ(read_optional_arg<std::string>(payload, "code").value(), std::optional<std::string>("123"));
  EXPECT_EQ(read_optional_arg<std::string>(payload, "sound").value(), std::optional<std::string>());
  EXPECT_EQ(read_optional_arg<std::string>(payload, "target").value(), std::optional<std::string>());
  // A value that is present but out of range still fails; only absence and null are forgiven.
  EXPECT_EQ(read_optional_arg<std::uint32_t>(payload, "uid").error(),
            "invalid value: integer `-1`, expected an integer from 0 to 4294967295");
}

TEST(JsonArgs, PayloadThatIsNoObjectHasNoKeys) {
  // A payload that is not an object is treated as having no keys at all, so the argument reads as
  // missing rather than as a type error.
  for (const char* text : {"[\"x\"]", "null", "\"title\""}) {
    const auto arg = read_arg<std::string>(value_of(text), "title");
    ASSERT_TRUE(arg.has_value()) << text;
    EXPECT_FALSE(arg->has_value()) << text;
  }
}

}  // namespace
}  // namespace glintmere::json

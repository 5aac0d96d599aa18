// The strict parser: what it accepts, and the exact message for each kind of rejected text.
#include <string>

#include <gtest/gtest.h>

#include "shell/json/parse.hpp"
#include "shell/json/write.hpp"

namespace glintmere::json {
namespace {

struct Accepted {
  std::string text;
  std::string compact;  // the parsed value written back
};

TEST(JsonParse, AcceptsValidTextWithSurroundingWhiteSpace) {
  const Accepted cases[] = {
      {"0", "0"},
      {"-0", "0"},
      {"\t\r\n 42 \t\r\n", "42"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551615", "18446744073709551615"},
      {"1.5", "1.5"},
      {"1e3", "1000.0"},
      {"1e-400", "0.0"},
      {"\"\"", "\"\""},
      {"\"\\u00e9\\ud83d\\ude00 \\/\"", "\"\xC3\xA9\xF0\x9F\x98\x80 /\""},
      {"true", "true"},
      {" null ", "null"},
      {"[ ]", "[]"},
      {"{ }", "{}"},
      {"{\"b\" : [1, 2.5, true, null], \"a\" : {\"a\" : \"x\"}}", "{\"a\":{\"a\":\"x\"},\"b\":[1,2.5,true,null]}"},
      // The same key in sibling objects or at another depth is no duplicate.
      {"[{\"name\":\"x\"},{\"name\":\"y\"}]", "[{\"name\":\"x\"},{\"name\":\"y\"}]"},
      {"{\"a\":{\"a\":{\"a\":1}}}", "{\"a\":{\"a\":{\"a\":1}}}"},
      {R"("a\u0000b")", R"("a\u0000b")"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse(c.text);
    // gtest only builds the streamed text when the assertion fails, so error() is only read when
    // there is no value, and the loop stops at the first refused text.
    ASSERT_TRUE(parsed.has_value()) << c.text << " -> " << parsed.error();
    // to_json_text writes with no spaces at all, which is the form every compact string above is
    // spelled in.
    EXPECT_EQ(to_json_text(*parsed), c.compact) << c.text;
  }
}

TEST(JsonParse, KeepsIntegerAndFloatKinds) {
  // 4294967296 is one past the 32-bit range, yet it stays an unsigned integer rather than turning
  // into a float.
  EXPECT_TRUE(parse("4294967296")->is_number_unsigned());
  EXPECT_TRUE(parse("-1")->is_number_integer());
  // A decimal point or an exponent makes a float even when the value is whole, so "1.0" and "1e3"
  // are floats, and "1e3" is written back as "1000.0".
  EXPECT_TRUE(parse("1.0")->is_number_float());
  EXPECT_TRUE(parse("1e3")->is_number_float());
  // Beyond 64 bits an integer spelling can only be held as a double.
  EXPECT_TRUE(parse("18446744073709551616")->is_number_float());
}

struct Rejected {
  std::string text;
  std::string message;
};

// Requires that the text is refused and that the message matches exactly, position included.
void expect_rejected(const Rejected& c) {
  const auto parsed = parse(c.text);
  // The streamed text is only evaluated on failure, that is when a value exists, so dereferencing
  // parsed there is sound.
  ASSERT_FALSE(parsed.has_value()) << c.text << " was accepted as " << to_json_text(*parsed);
  EXPECT_EQ(parsed.error(), c.message) << c.text;
}

TEST(JsonParse, RejectsDuplicateKeysAtAnyDepth) {
  const Rejected cases[] = {
      {"{\"a\":1,\"a\":2}", "duplicate field `a` at line 1 column 10"},
      {"{\"a\":1,\"a\":1}", "duplicate field `a` at line 1 column 10"},
      {"{\"o\":{\"k\":1,\"k\":[]}}", "duplicate field `k` at line 1 column 15"},
      {"[{\"name\":\"x\"},{\"name\":\"y\",\n\"name\":\"z\"}]", "duplicate field `name` at line 2 column 6"},
      {"{\"files\":[{\"type\":\"a\",\"name\":\"b\",\"type\":\"c\"}]}", "duplicate field `type` at line 1 column 39"},
      // Escapes are decoded before keys are compared.
      {"{\"a\":1,\"\\u0061\":2}", "duplicate field `a` at line 1 column 15"},
      {"{\"\":1,\"\":2}", "duplicate field `` at line 1 column 8"},
  };
  for (const auto& c : cases) expect_rejected(c);
}

TEST(JsonParse, RejectsTextAfterTheValue) {
  // The column points at the first character after the value and any white space, for example the
  // x at column 7 in "[1,2] x". For "01" the value ends at 0, so the leading zero is reported as
  // trailing text. std::string("null\0", 5) keeps the NUL byte that a plain literal would drop,
  // and that byte is trailing at column 5.
  const Rejected cases[] = {
      {"[1,2] x", "trailing characters at line 1 column 7"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"12x", "trailing characters at line 1 column 3"},
      {"01", "trailing characters at line 1 column 2"},
      {"1.5.3", "trailing characters at line 1 column 4"},
      {"{}{}", "trailing characters at line 1 column 3"},
      {"\"a\"\n\n  ,", "trailing characters at line 3 column 3"},
      {std::string("null\0", 5), "trailing characters at line 1 column 5"},
      // Only space, tab, line feed and carriage return are JSON white space.
      {"true\f", "trailing characters at line 1 column 5"},
      {"true\v", "trailing characters at line 1 column 5"},
      {"true\xC2\xA0", "trailing characters at line 1 column 5"},
      {"0 // note", "trailing characters at line 1 column 3"},
  };
  for (const auto& c : cases) expect_rejected(c);
}

TEST(JsonParse, RejectsInputThatEndsEarly) {
  const Rejected cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n\t ", "EOF while parsing a value at line 2 column 2"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"\"abc", "EOF while parsing a value at line 1 column 4"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[\"a", "EOF while parsing a list at line 1 column 3"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"[{\"a\":[", "EOF while parsing a list at line 1 column 7"},
  };
  for (const auto& c : cases) expect_rejected(c);
}

// In "[1 2]" column 4 is the unexpected 2. The message is the library's description followed by
// the position this code appends.
TEST(JsonParse, RejectsMalformedTextWithItsPosition) {
  // The wording after the position-free prefix is nlohmann's; the position is ours.
  expect_rejected({"[1 2]", "syntax error while parsing array - unexpected number literal; expected ']' at line 1 column 4"});
  // An object key must be a string, and column 2 is the 1 that stands where the key should be.
  expect_rejected({"{1:2}", "syntax error while parsing object key - unexpected number literal; expected string literal at line 1 column 2"});
  expect_rejected({"tru x", "syntax error while parsing value - invalid literal at line 1 column 4"});
  // A UTF-8 byte order mark is refused rather than skipped, and the error points at column 1.
  expect_rejected({"\xEF\xBB\xBF{}", "expected value at line 1 column 1"});
  // An overflowing exponent is refused, while the underflowing "1e-400" above is accepted as 0.0.
  // Column 5 is the last digit.
  expect_rejected({"1e400", "number out of range at line 1 column 5"});
  // Negative overflow is refused too, with column 7 being the last digit inside the brackets.
  expect_rejected({"[-1e999]", "number out of range at line 1 column 7"});

  // Each of these is refused; only the position is pinned here.
  const Rejected cases[] = {
      {"[1,]", " at line 1 column 4"},
      {"{\"a\":1,}", " at line 1 column 8"},
      {"'a'", " at line 1 column 1"},
      {"/* c */ 1", " at line 1 column 1"},
      {"+1", " at line 1 column 1"},
      {".5", " at line 1 column 1"},
      {"NaN", " at line 1 column 1"},
      {"\"\\ud800\"", " at line 1 column 8"},
      {"\"\\ud800\\u0041\"", " at line 1 column 13"},
      {"\"\\x\"", " at line 1 column 3"},
      {"\"a\tb\"", " at line 1 column 3"},
      {"\"\xFF\"", " at line 1 column 2"},
      {"\"\xC0\xAF\"", " at line 1 column 2"},
      {"\"\xED\xA0\x80\"", " at line 1 column 3"},
      {"\n\n  ]", " at line 3 column 3"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    // ends_with pins only the position suffix, so the wording in front of it may change freely.
    EXPECT_TRUE(parsed.error().ends_with(c.message)) << c.text << " -> " << parsed.error();
    // Only the position is appended, so the library's own "last read" part must not appear
    // anywhere in the message.
    EXPECT_EQ(parsed.error().find("last read"), std::string::npos) << parsed.error();
  }
}

TEST(JsonParse, LimitsNestingTo128) {
  // 128 nested arrays is the deepest text that is accepted.
  const std::string deepest = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse(deepest).has_value());
  // Objects count toward the same limit: 128 nested objects with the value 1 at the bottom still
  // parse.
  const std::string objects = [] {
    std::string text;
    for (int i = 0; i < 128; ++i) text += "{\"a\":";
    return text + "1" + std::string(128, '}');
  }();
  EXPECT_TRUE(parse(objects).has_value());

  // The 129th opening bracket sits at column 129, and that is where the error points.
  expect_rejected({std::string(129, '[') + std::string(129, ']'), "recursion limit exceeded at line 1 column 129"});
  // An unclosed text 100000 deep is stopped at the same column 129 rather than reported as an
  // early end, so the limit is checked before the input runs out.
  expect_rejected({std::string(100000, '['), "recursion limit exceeded at line 1 column 129"});
}

}  // namespace
}  // namespace glintmere::json

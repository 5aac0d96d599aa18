// The writers' exact bytes: the escaping table, invalid UTF-8, and whole values.
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "shell/json/parse.hpp"
#include "shell/json/write.hpp"

namespace glintmere::json {
namespace {

struct Escape {
  std::string text;
  std::string literal;
};

TEST(JsonWrite, EscapesOnlyWhatJsonRequires) {
  const Escape cases[] = {
      {"", R"("")"},
      {std::string(1, '\0'), R"("\u0000")"},
      {"\x01", R"("\u0001")"},
      {"\x07", R"("\u0007")"},
      {"\b", R"("\b")"},
      {"\t", R"("\t")"},
      {"\n", R"("\n")"},
      {"\x0B", R"("\u000b")"},
      {"\f", R"("\f")"},
      {"\r", R"("\r")"},
      {"\x0E", R"("\u000e")"},
      {"\x1A", R"("\u001a")"},
      {"\x1F", R"("\u001f")"},
      {" ", R"(" ")"},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"/", R"("/")"},
      {"</script>", R"("</script>")"},
      {"\x7F", "\"\x7F\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"\xE2\x82\xAC", "\"\xE2\x82\xAC\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"\xEF\xBF\xBF", "\"\xEF\xBF\xBF\""},
      {"\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},
      {std::string("a\0\"b\\\n", 6), R"("a\u0000\"b\\\n")"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    write_string(out, c.text);
    EXPECT_EQ(out, "x" + c.literal) << c.literal;
    EXPECT_EQ(string_literal(c.text), c.literal);
  }
}

TEST(JsonWrite, ControlCharactersMatchNlohmannsOwnWriter) {
  // An independent check of the whole range below U+0020 and the printable ASCII after it.
  for (int c = 0; c < 0x80; ++c) {
    const std::string text(1, static_cast<char>(c));
    EXPECT_EQ(string_literal(text), nlohmann::json(text).dump()) << "byte " << c;
  }
}

TEST(JsonWrite, InvalidUtf8BecomesOneReplacementPerByte) {
  const std::string fffd = "\xEF\xBF\xBD";
  const Escape cases[] = {
      {"\xFF", "\"" + fffd + "\""},
      {"a\xC3(", "\"a" + fffd + "(\""},                     // lead byte without its continuation
      {"\xC3", "\"" + fffd + "\""},                         // cut off at the end
      {"\xE2\x82", "\"" + fffd + fffd + "\""},              // three-byte form cut short
      {"\x80\xBF", "\"" + fffd + fffd + "\""},              // lone continuation bytes
      {"\xC0\xAF", "\"" + fffd + fffd + "\""},              // overlong "/"
      {"\xE0\x80\xAF", "\"" + fffd + fffd + fffd + "\""},   // overlong, three bytes
      {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},   // a surrogate
      {"\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},  // above U+10FFFF
      {"\xF5\x80", "\"" + fffd + fffd + "\""},
      {"\xC3\"", "\"" + fffd + "\\\"\""},                   // the quote after a bad byte is still escaped
  };
  for (const auto& c : cases) {
    const std::string literal = string_literal(c.text);
    EXPECT_EQ(literal, c.literal);
    // Always a JSON text that reads back as a string.
    const auto back = parse(literal);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_TRUE(back->is_string());
  }
}

TEST(JsonWrite, WholeValuesAreCompact) {
  const nlohmann::json value = {
      {"b", {1, -2, 2.5, true, false, nullptr, nlohmann::json::array(), nlohmann::json::object()}},
      {"a\n", "x/y"},
      {"big", std::numeric_limits<std::uint64_t>::max()},
      {"small", std::numeric_limits<std::int64_t>::min()},
      {"whole", 3.0},
  };
  EXPECT_EQ(to_json_text(value),
            R"({"a\n":"x/y","b":[1,-2,2.5,true,false,null,[],{}],"big":18446744073709551615,)"
            R"("small":-9223372036854775808,"whole":3.0})");
  std::string out = "[";
  write_value(out, value["b"]);
  EXPECT_EQ(out, "[[1,-2,2.5,true,false,null,[],{}]");
}

TEST(JsonWrite, OrderedValuesKeepInsertionOrder) {
  nlohmann::ordered_json preferences;
  preferences["launchAtLogin"] = false;
  preferences["icon"] = "moss";
  preferences["iconStyle"] = "clear";
  preferences["transparency"] = "subtle";
  preferences["transparencySupported"] = true;
  EXPECT_EQ(to_json_text(preferences),
            R"({"launchAtLogin":false,"icon":"moss","iconStyle":"clear","transparency":"subtle","transparencySupported":true})");
}

TEST(JsonWrite, InvalidUtf8InsideAValueNeverThrows) {
  nlohmann::json value;
  value["k\xFF"] = {"\xC3", "ok"};
  EXPECT_THROW(static_cast<void>(value.dump()), nlohmann::json::type_error);  // nlohmann's own writer refuses
  EXPECT_EQ(to_json_text(value), "{\"k\xEF\xBF\xBD\":[\"\xEF\xBF\xBD\",\"ok\"]}");
}

TEST(JsonWrite, ValuesJsonCannotHoldAreWrittenNull) {
  EXPECT_EQ(to_json_text(nlohmann::json(std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(to_json_text(nlohmann::json(std::numeric_limits<double>::quiet_NaN())), "null");
  EXPECT_EQ(to_json_text(nlohmann::json::array({1, nlohmann::json(nlohmann::json::value_t::discarded)})), "[1,null]");
}

}  // namespace
}  // namespace glintmere::json

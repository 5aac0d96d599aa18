// The look record, its file's reader and writer, and the desktop-preferences object: pure functions.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "src/appearance/appearance.hpp"
#include "src/appearance/appearance_file.hpp"
#include "src/appearance/desktop_preferences.hpp"

namespace glintmere {
namespace {

Appearance look(std::string icon, std::string style, std::string transparency) {
  return Appearance{std::move(icon), std::move(style), std::move(transparency)};
}

TEST(AppearanceRecord, DefaultAndDefaultLook) {
  EXPECT_EQ(default_appearance(), look("glintmere", "solid", "off"));
  struct Case {
    Appearance record;
    bool is_default;
  } cases[] = {
      {look("glintmere", "solid", "off"), true},
      {look("glintmere", "solid", "frosted"), true},  // the transparency plays no part
      {look("glintmere", "frosted", "off"), false},
      {look("moss", "solid", "off"), false},
      {look("Glintmere", "solid", "off"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_default_look(c.record), c.is_default) << c.record.icon << " " << c.record.icon_style;
}

TEST(AppearanceRecord, SanitizeResetsEachFieldAlone) {
  struct Case {
    Appearance in, out;
  } cases[] = {
      {look("moss", "bogus", "subtle"), look("moss", "solid", "subtle")},
      {look("Moss", "clear", "frosted"), look("glintmere", "clear", "frosted")},
      // "frosted" is a style and a level, never an icon; the tables are separate.
      {look("frosted", "frosted", "frosted"), look("glintmere", "frosted", "frosted")},
      {look("paper", "clear", "Frosted"), look("paper", "clear", "off")},
      {look("", "", ""), look("glintmere", "solid", "off")},
      {look("slate ", "solid", "subtle"), look("glintmere", "solid", "subtle")},
      {look("midnight", "frosted", "subtle"), look("midnight", "frosted", "subtle")},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_appearance(c.in), c.out) << c.in.icon << "/" << c.in.icon_style << "/" << c.in.transparency;
}

// What start-up makes of a file's text: the sanitized record, or none when the file is refused.
std::optional<Appearance> loaded(std::string_view text) {
  auto read = read_appearance_file(text);
  if (!read) {
    EXPECT_FALSE(read.error().empty());
    return std::nullopt;
  }
  return sanitize_appearance(*read);
}

TEST(AppearanceFile, ReadingRules) {
  const Appearance fallback = default_appearance();
  struct Case {
    std::string text;
    std::optional<Appearance> result;  // none: refused
  } cases[] = {
      // Objects: members in any order, other keys skipped whatever they hold, missing ones defaulted.
      {R"({"icon":"paper","iconStyle":"clear","transparency":"subtle"})", look("paper", "clear", "subtle")},
      {R"({"transparency":"subtle","iconStyle":"clear","icon":"paper"})", look("paper", "clear", "subtle")},
      {" \t\r\n{\"icon\":\"moss\"}\n \t\r", look("moss", "solid", "off")},
      {R"({"other":null,"icon":"slate","more":{"deep":[1,{"x":true}]}})", look("slate", "solid", "off")},
      {R"({})", fallback},
      {R"({"icon":"moss","iconStyle":"shiny"})", look("moss", "solid", "off")},
      {R"({"ICON":"moss"})", fallback},
      {R"({"Icon":"moss","iconstyle":"clear"})", fallback},
      {R"({"transparency":"Frosted"})", fallback},
      {R"({"icon":"mo\u0073s"})", look("moss", "solid", "off")},
      // Arrays: icon, style, transparency; missing trailing fields defaulted.
      {R"(["midnight"])", look("midnight", "solid", "off")},
      {R"(["midnight","frosted"])", look("midnight", "frosted", "off")},
      {R"(["paper","clear","frosted"])", look("paper", "clear", "frosted")},
      {R"([])", fallback},
      {R"(["a","b","c","d"])", std::nullopt},
      {R"(["moss","solid","off","off"])", std::nullopt},
      {R"(["moss",null])", std::nullopt},
      {R"(["moss",1])", std::nullopt},
      // A key twice (also when spelled with an escape), a non-string value for one of the three keys.
      {R"({"icon":"moss","icon":"slate"})", std::nullopt},
      {R"({"icon":"moss","\u0069con":"slate"})", std::nullopt},
      {R"({"icon":null})", std::nullopt},
      {R"({"iconStyle":5})", std::nullopt},
      {R"({"transparency":true})", std::nullopt},
      {R"({"icon":["moss"]})", std::nullopt},
      // Anything after the value, other JSON types, broken JSON, nothing at all.
      {R"({"icon":"moss"} x)", std::nullopt},
      {R"({"icon":"moss"}{})", std::nullopt},
      {R"({"icon":"moss"},)", std::nullopt},
      {R"("moss")", std::nullopt},
      {"5", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
      {R"({"icon":"moss")", std::nullopt},
      {R"({"icon":"moss",})", std::nullopt},
      {"", std::nullopt},
      {" \n\t", std::nullopt},
      {std::string("{\"icon\":\"moss\"}\0", 16), std::nullopt},
      // Not UTF-8, and UTF-8 with a byte order mark before the value.
      {"{\"icon\":\"\xff\"}", std::nullopt},
      {"{\"icon\":\"mo\xc3\"}", std::nullopt},
      {"\xEF\xBB\xBF{}", std::nullopt},
      {"{\"icon\":\"moss\"}\xa0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(loaded(c.text), c.result) << "text: " << c.text;
}

TEST(AppearanceFile, WrittenBytes) {
  EXPECT_EQ(appearance_file_text(look("paper", "clear", "subtle")),
            "{\n  \"icon\": \"paper\",\n  \"iconStyle\": \"clear\",\n  \"transparency\": \"subtle\"\n}");
  EXPECT_EQ(appearance_file_text(default_appearance()),
            "{\n  \"icon\": \"glintmere\",\n  \"iconStyle\": \"solid\",\n  \"transparency\": \"off\"\n}");
  // Values the tables never hold still make valid JSON that reads back to themselves.
  const Appearance odd = look("a\"b\\c", "line\nbreak\t\x01", "caf\xc3\xa9");
  const std::string text = appearance_file_text(odd);
  EXPECT_EQ(text, "{\n  \"icon\": \"a\\\"b\\\\c\",\n  \"iconStyle\": \"line\\nbreak\\t\\u0001\",\n"
                  "  \"transparency\": \"caf\xc3\xa9\"\n}");
  auto back = read_appearance_file(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, odd);
}

TEST(DesktopPreferences, CompactObjectWithItsKeysInOrder) {
  EXPECT_EQ(desktop_preferences_json(false, look("moss", "clear", "subtle")),
            R"({"launchAtLogin":false,"icon":"moss","iconStyle":"clear","transparency":"subtle","transparencySupported":true})");
  EXPECT_EQ(desktop_preferences_json(true, default_appearance()),
            R"({"launchAtLogin":true,"icon":"glintmere","iconStyle":"solid","transparency":"off","transparencySupported":true})");
}

}  // namespace
}  // namespace glintmere

// Records read from an object by key or from an array of their values, in the shapes the program's
// files and commands use.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "shell/json/args.hpp"
#include "shell/json/parse.hpp"
#include "shell/json/read.hpp"
#include "shell/json/record.hpp"

namespace glintmere::json {
namespace {

struct ShareFile {
  std::string name;
  std::string type;
  bool operator==(const ShareFile&) const = default;
};

// The tag argument selects this description for ShareFile, and the tests reach it through
// parse_as<ShareFile>. array_form(1, 2) takes an array of 1 or 2 elements and fills the fields in
// the order listed. The required name comes first, and an absent type keeps the member's empty
// default. Null for a plain string field is a type error, not absence.
auto json_record(std::type_identity<ShareFile>) {
  return record<ShareFile>("ShareFile", array_form(1, 2), required_field("name", &ShareFile::name),
                           optional_field("type", &ShareFile::type));
}

// subject and body are optionals, so null or a missing key leaves them empty. files holds nested
// ShareFile records, and each one may be written as an object or an array.
struct ShareRequest {
  std::optional<std::string> subject;
  std::optional<std::string> body;
  std::vector<ShareFile> files;
  bool operator==(const ShareRequest&) const = default;
};

auto json_record(std::type_identity<ShareRequest>) {
  // With a two-element array files stays empty. A null third element is refused, because a vector
  // takes no null. Errors from nested records come through unchanged.
  return record<ShareRequest>("ShareRequest", array_form(2, 3), optional_field("subject", &ShareRequest::subject),
                              optional_field("body", &ShareRequest::body),
                              optional_field("files", &ShareRequest::files));
}

struct Appearance {
  // A member left absent keeps these initialisers, so reading starts from a default-constructed
  // Appearance. This is why {} and [] give the same result.
  std::string icon = "glintmere";
  std::string icon_style = "solid";
  std::string transparency = "off";
  bool operator==(const Appearance&) const = default;
};

auto json_record(std::type_identity<Appearance>) {
  // The length in the message follows the bounds: "0 to 3" here, "1 or 2" for bounds one apart,
  // and "2 elements" when the bounds are equal. A JSON key may differ from the member name, as
  // "iconStyle" does.
  return record<Appearance>("Appearance", array_form(0, 3), optional_field("icon", &Appearance::icon),
                            optional_field("iconStyle", &Appearance::icon_style),
                            optional_field("transparency", &Appearance::transparency));
}

struct BatchFile {
  std::string url;
  std::string filename;
  bool operator==(const BatchFile&) const = default;
};

auto json_record(std::type_identity<BatchFile>) {
  // Both fields are required, so an array form must hold exactly 2 elements and an object must
  // hold both keys.
  return record<BatchFile>("BatchFile", array_form(2, 2), required_field("url", &BatchFile::url),
                           required_field("filename", &BatchFile::filename));
}

// A field with a reader of its own: an optional uid that is never 0.
struct Target {
  std::string account_id;
  std::string path;
  std::optional<std::uint32_t> uid;
  bool operator==(const Target&) const = default;
};

// null gives no uid before any range check is made. Otherwise the value must be an integer from 1
// up, so 0 is a value error and 1.0 is a type error.
std::expected<std::optional<std::uint32_t>, std::string> read_uid(const nlohmann::json& value) {
  if (value.is_null()) return std::nullopt;
  return read_integer<std::uint32_t>(value, 1, 4294967295U);
}

auto json_record(std::type_identity<Target>) {
  // This reader replaces the default one for uid. An absent key still gives nullopt, but
  // array_form(3, 3) demands the third element, so ["a","p"] is refused even though uid may be
  // null.
  return record<Target>("Target", array_form(3, 3), required_field("accountId", &Target::account_id),
                        required_field("path", &Target::path), optional_field("uid", &Target::uid, read_uid));
}

// An object-only record.
struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

auto json_record(std::type_identity<Point>) {
  // object_only refuses any array as a type error naming the struct. An absent y keeps 0.
  return record<Point>("Point", object_only, required_field("x", &Point::x), optional_field("y", &Point::y));
}

template <class T>
struct Case {
  std::string text;
  std::optional<T> value;  // none: rejected with `message`
  std::string message;
};

// The whole text is parsed first. Parser errors such as duplicates, trailing text and early ends
// therefore carry a position, while record errors such as a missing field or a wrong length carry
// none.
template <class T>
void check_all(std::initializer_list<Case<T>> cases) {
  for (const auto& c : cases) {
    const auto read_value = parse_as<T>(c.text);
    if (c.value) {
      ASSERT_TRUE(read_value.has_value()) << c.text << " -> " << read_value.error();
      EXPECT_EQ(*read_value, *c.value) << c.text;
    } else {
      ASSERT_FALSE(read_value.has_value()) << c.text;
      EXPECT_EQ(read_value.error(), c.message) << c.text;
    }
  }
}

TEST(JsonRecord, ShareFileFromObjectOrArray) {
  // Unknown keys are ignored, even with nested values. Key matching is case-sensitive, so "Name"
  // leaves name missing. Duplicates are caught by the parser with the column of the repeated key.
  check_all<ShareFile>({
      {R"({"name":"a.txt","type":"text/plain"})", ShareFile{"a.txt", "text/plain"}, ""},
      {R"({"type":"text/plain","name":"a.txt","size":5,"x":{"y":[1]}})", ShareFile{"a.txt", "text/plain"}, ""},
      {R"({"name":"a.txt"})", ShareFile{"a.txt", ""}, ""},
      {R"({"type":"text/plain"})", std::nullopt, "missing field `name`"},
      {R"({"Name":"a.txt"})", std::nullopt, "missing field `name`"},
      {R"({"name":"a.txt","type":null})", std::nullopt, "invalid type: null, expected a string"},
      {R"({"name":7})", std::nullopt, "invalid type: integer `7`, expected a string"},
      {R"({"name":"a","name":"b"})", std::nullopt, "duplicate field `name` at line 1 column 18"},
      {R"(["a.txt"])", ShareFile{"a.txt", ""}, ""},
      {R"(["a.txt","image/png"])", ShareFile{"a.txt", "image/png"}, ""},
      {R"([])", std::nullopt, "invalid length 0, expected struct ShareFile with 1 or 2 elements"},
      {R"(["a","b","c"])", std::nullopt, "invalid length 3, expected struct ShareFile with 1 or 2 elements"},
      {R"(["a",null])", std::nullopt, "invalid type: null, expected a string"},
      {R"("a.txt")", std::nullopt, "invalid type: string \"a.txt\", expected struct ShareFile"},
      {R"(null)", std::nullopt, "invalid type: null, expected struct ShareFile"},
  });
}

TEST(JsonRecord, ShareRequestFromObjectOrArray) {
  const ShareFile a{"a.txt", "text/plain"};
  const ShareFile b{"b.png", ""};
  // Objects and arrays mix freely at each level: a request given as an array may hold files given
  // as either form, and their order is kept.
  check_all<ShareRequest>({
      {R"({})", ShareRequest{}, ""},
      {R"({"subject":null,"body":null,"files":[]})", ShareRequest{}, ""},
      {R"({"subject":"S","body":"B","files":[{"name":"a.txt","type":"text/plain"},["b.png"]],"link":1})",
       ShareRequest{"S", "B", {a, b}}, ""},
      {R"({"body":"B"})", ShareRequest{std::nullopt, "B", {}}, ""},
      {R"({"subject":1})", std::nullopt, "invalid type: integer `1`, expected a string"},
      {R"({"files":null})", std::nullopt, "invalid type: null, expected a sequence"},
      {R"({"files":[{"type":"x"}]})", std::nullopt, "missing field `name`"},
      {R"({"files":[{"name":"a"},{"name":"b","name":"c"}]})", std::nullopt, "duplicate field `name` at line 1 column 41"},
      {R"({"files":[["a","b","c"]]})", std::nullopt, "invalid length 3, expected struct ShareFile with 1 or 2 elements"},
      {R"([null,null])", ShareRequest{}, ""},
      {R"(["S","B"])", ShareRequest{"S", "B", {}}, ""},
      {R"(["S",null,[["b.png"],{"name":"a.txt","type":"text/plain"}]])", ShareRequest{"S", std::nullopt, {b, a}}, ""},
      {R"(["S"])", std::nullopt, "invalid length 1, expected struct ShareRequest with 2 or 3 elements"},
      {R"(["S","B",[],null])", std::nullopt, "invalid length 4, expected struct ShareRequest with 2 or 3 elements"},
      {R"(["S","B",null])", std::nullopt, "invalid type: null, expected a sequence"},
      {R"({"subject":"S"} {})", std::nullopt, "trailing characters at line 1 column 17"},
      {R"(true)", std::nullopt, "invalid type: boolean `true`, expected struct ShareRequest"},
  });
}

TEST(JsonRecord, AppearanceMissingMembersTakeTheDefaults) {
  // Unknown keys such as "extra" are ignored even when they are null, but a null for a known
  // string member is refused.
  check_all<Appearance>({
      {R"({})", Appearance{}, ""},
      {R"({"icon":"moss"})", Appearance{"moss", "solid", "off"}, ""},
      {R"({"transparency":"subtle","iconStyle":"clear","icon":"slate","extra":null})",
       Appearance{"slate", "clear", "subtle"}, ""},
      // Values outside the tables are the caller's business; the reader only checks types.
      {R"({"icon":"unknown"})", Appearance{"unknown", "solid", "off"}, ""},
      {R"({"icon":null})", std::nullopt, "invalid type: null, expected a string"},
      {R"({"iconStyle":1})", std::nullopt, "invalid type: integer `1`, expected a string"},
      {R"({"icon":"moss","icon":"paper"})", std::nullopt, "duplicate field `icon` at line 1 column 21"},
      {R"([])", Appearance{}, ""},
      {R"(["moss"])", Appearance{"moss", "solid", "off"}, ""},
      {R"(["moss","clear","frosted"])", Appearance{"moss", "clear", "frosted"}, ""},
      {R"(["moss","clear","frosted","x"])", std::nullopt,
       "invalid length 4, expected struct Appearance with 0 to 3 elements"},
      {R"(["moss",null])", std::nullopt, "invalid type: null, expected a string"},
      {R"("moss")", std::nullopt, "invalid type: string \"moss\", expected struct Appearance"},
      {"", std::nullopt, "EOF while parsing a value at line 1 column 0"},
  });
}

TEST(JsonRecord, BatchFileNeedsBothMembers) {
  // Each element of the vector is read as a record, so a bare string element is a type error
  // naming BatchFile.
  check_all<std::vector<BatchFile>>({
      {R"([{"url":"https://a/x","filename":"x.pdf"},["https://a/y","y.pdf"]])",
       std::vector<BatchFile>{{"https://a/x", "x.pdf"}, {"https://a/y", "y.pdf"}}, ""},
      {R"([{"url":"https://a/x"}])", std::nullopt, "missing field `filename`"},
      {R"([["https://a/y"]])", std::nullopt, "invalid length 1, expected struct BatchFile with 2 elements"},
      {R"([["u","f","g"]])", std::nullopt, "invalid length 3, expected struct BatchFile with 2 elements"},
      {R"([["u",5]])", std::nullopt, "invalid type: integer `5`, expected a string"},
      {R"(["u"])", std::nullopt, "invalid type: string \"u\", expected struct BatchFile"},
  });
}

TEST(JsonRecord, FieldWithItsOwnReader) {
  // The uid cases run through read_uid, so the messages are those of read_integer with the lower
  // bound 1.
  check_all<Target>({
      {R"({"accountId":"a","path":"p"})", Target{"a", "p", std::nullopt}, ""},
      {R"({"accountId":"a","path":"p","uid":null})", Target{"a", "p", std::nullopt}, ""},
      {R"({"accountId":"a","path":"p","uid":7})", Target{"a", "p", 7}, ""},
      {R"({"accountId":"a","path":"p","uid":0})", std::nullopt,
       "invalid value: integer `0`, expected an integer from 1 to 4294967295"},
      {R"({"accountId":"a","path":"p","uid":1.0})", std::nullopt,
       "invalid type: floating point `1.0`, expected an integer from 1 to 4294967295"},
      {R"({"path":"p"})", std::nullopt, "missing field `accountId`"},
      {R"(["a","p",null])", Target{"a", "p", std::nullopt}, ""},
      {R"(["a","p",4294967295])", Target{"a", "p", 4294967295U}, ""},
      {R"(["a","p"])", std::nullopt, "invalid length 2, expected struct Target with 3 elements"},
  });
}

TEST(JsonRecord, ObjectOnlyRecordRefusesArrays) {
  // x is required in object form; with y alone the read fails on the missing x.
  check_all<Point>({
      {R"({"x":-3})", Point{-3, 0}, ""},
      {R"({"y":1})", std::nullopt, "missing field `x`"},
      {R"([1,2])", std::nullopt, "invalid type: sequence, expected struct Point"},
  });
}

TEST(JsonRecord, RecordAsCommandArgument) {
  const auto payload = parse(R"({"files":[["u","f"]],"target":null})");
  ASSERT_TRUE(payload.has_value());
  // Record types work as command arguments too; the array form ["u","f"] reads as one BatchFile.
  EXPECT_EQ(read_arg<std::vector<BatchFile>>(*payload, "files").value(),
            std::optional<std::vector<BatchFile>>(std::vector<BatchFile>{{"u", "f"}}));
  // A null target read through read_optional_arg is absent, without the Target reader ever
  // running.
  EXPECT_EQ(read_optional_arg<Target>(*payload, "target").value(), std::optional<Target>());
}

}  // namespace
}  // namespace glintmere::json

// The strict JSON reader on arbitrary bytes: it never crashes, a value it accepts is written back
// compactly by our writer exactly as nlohmann would write it and reads back to the same value, and
// the string writer turns any bytes into a JSON string.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "shell/json/args.hpp"
#include "shell/json/parse.hpp"
#include "shell/json/read.hpp"
#include "shell/json/record.hpp"
#include "shell/json/write.hpp"

namespace {

namespace json = glintmere::json;

struct File {
  std::string name;
  std::string type;
};

auto json_record(std::type_identity<File>) {
  return json::record<File>("File", json::array_form(1, 2), json::required_field("name", &File::name),
                            json::optional_field("type", &File::type));
}

struct Request {
  std::optional<std::string> subject;
  std::optional<std::string> body;
  std::vector<File> files;
};

auto json_record(std::type_identity<Request>) {
  return json::record<Request>("Request", json::array_form(2, 3), json::optional_field("subject", &Request::subject),
                               json::optional_field("body", &Request::body),
                               json::optional_field("files", &Request::files));
}

void require(bool condition) {
  if (!condition) std::abort();
}

void check_string_writer(std::string_view bytes) {
  const std::string literal = json::string_literal(bytes);
  const auto back = json::parse(literal);
  require(back.has_value() && back->is_string());
  // Writing what was read back changes nothing: replacement already made the text valid.
  require(json::string_literal(back->get_ref<const std::string&>()) == literal);
  std::optional<std::string> nlohmann_literal;
  try {
    nlohmann_literal = nlohmann::json(std::string(bytes)).dump();
  } catch (const nlohmann::json::exception&) {
    // Invalid UTF-8: nlohmann refuses, we replace.
  }
  if (nlohmann_literal) {
    require(*nlohmann_literal == literal);
    require(back->get_ref<const std::string&>() == bytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_string_writer(text);

  const auto parsed = json::parse(text);
  if (!parsed) {
    require(!parsed.error().empty());
    return 0;
  }
  const std::string written = json::to_json_text(*parsed);
  require(written == parsed->dump());
  const auto again = json::parse(written);
  require(again.has_value() && *again == *parsed);
  require(json::to_json_text(*again) == written);

  // The typed readers on whatever was accepted: only that they answer.
  static_cast<void>(json::read<Request>(*parsed));
  static_cast<void>(json::read<std::vector<std::uint32_t>>(*parsed));
  static_cast<void>(json::read_arg<std::int8_t>(*parsed, "count"));
  static_cast<void>(json::read_optional_arg<File>(*parsed, "file"));
  return 0;
}

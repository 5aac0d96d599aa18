// The Share tool's handling of names and texts from outside (proposed file names, titles, the
// command line), on arbitrary bytes: it never crashes, every unique name is safe (valid UTF-8, not
// empty, within the budget, no leading dot, no "/", ":" or control character) and distinct from the
// one before it, a cut text is a prefix of the text within its budget, a first line holds no line
// break and no white space at its ends, and the command line is either read or refused in one line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/extension/command_line.hpp"
#include "platform/unicode.hpp"
#include "share/file_names.hpp"
#include "share/first_line.hpp"
#include "share/glintmere_share_request.hpp"
#include "tests/fuzz/share_fuzz_checks.hpp"
#include "url/utf8.hpp"

namespace {

using namespace glintmere;

using share::fuzz::check_safe_name;
using share::fuzz::fail;

void check_names(std::string_view input) {
  share::GlintmereShareRequest request({}, "fuzz", "/nonexistent");
  const std::string first = request.uniqueName(input);
  const std::string second = request.uniqueName(input);
  check_safe_name(input, first);
  check_safe_name(input, second);
  if (first == second) fail("the same name twice", input, first);
}

void check_truncated(std::string_view input) {
  if (input.empty()) return;
  const std::size_t budget = static_cast<unsigned char>(input.front());
  const std::string text = platform::valid_utf8(input.substr(1));
  const std::string cut = share::Truncated(text, budget);
  if (text.compare(0, cut.size(), cut) != 0) fail("cut text is not a prefix", input, cut);
  if (cut.size() > budget && platform::decomposed_with_canonical_mapping(cut).size() > budget)
    fail("cut text over its budget", input, cut);
}

void check_first_line(std::string_view input) {
  const auto line = share::FirstLine(std::string(input));
  if (!line) return;
  std::u32string code_points;
  url::detail::decode_utf8(*line, code_points);
  if (code_points.empty()) fail("empty first line", input, *line);
  for (char32_t c : code_points)
    if (platform::is_newline(c)) fail("line break in a first line", input, *line);
  if (platform::is_whitespace(code_points.front()) || platform::is_whitespace(code_points.back()))
    fail("untrimmed first line", input, *line);
}

void check_command_line(std::string_view input) {
  std::vector<std::string> arguments;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == '\0') {
      arguments.emplace_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  auto invocation = platform::extension::parse_command_line(arguments, "/nonexistent-fuzz-folder");
  if (!invocation) {
    if (invocation.error().empty() || invocation.error().find('\n') != std::string::npos)
      fail("an error that is not one line", input, invocation.error());
    return;
  }
  for (const auto& attachment : invocation->attachments)
    if (attachment.kind == platform::extension::AttachmentArgument::Kind::File && !attachment.file.is_absolute())
      fail("a file that is not absolute", input, attachment.file.string());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_names(input);
  check_truncated(input);
  check_first_line(input);
  check_command_line(input);
  return 0;
}

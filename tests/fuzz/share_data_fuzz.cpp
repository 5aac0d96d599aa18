// The Share tool's reading of the data that arrives on its standard input, on arbitrary bytes: the
// data as a link (a URL written in it), as a type argument or a file-name extension, and the type
// its first bytes and a name tell. It never crashes; a link read from the data reads the same when
// written out and read again, names a file only as a "file:" URL with an absolute path, and its last
// path component makes a safe file name; every type found is data and names itself again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/extension/command_line_items.hpp"
#include "platform/extension/url_item.hpp"
#include "platform/extension/uttype.hpp"
#include "share/glintmere_share_request.hpp"
#include "tests/fuzz/share_fuzz_checks.hpp"

namespace {

using namespace glintmere;
namespace ext = platform::extension;
using share::fuzz::check_safe_name;
using share::fuzz::fail;

void check_link(std::string_view input, std::span<const std::uint8_t> data) {
  const auto url = ext::url_with_data_representation(data);
  if (!url) return;
  const auto again = ext::url_with_string(url->absolute_string);
  if (!again || *again != *url) fail("a link that reads differently once written", input, url->absolute_string);
  if (url->file_path && (!url->absolute_string.starts_with("file:") || !url->file_path->is_absolute()))
    fail("a file path from a link that names no local file", input, url->absolute_string);

  const std::string component = ext::last_path_component(*url);
  if (component != "/" && component.find('/') != std::string::npos)
    fail("a last path component with a slash", input, component);
  share::GlintmereShareRequest request({}, "fuzz", "/nonexistent");
  check_safe_name(input, request.uniqueName(component));
}

// A type identifier, from --type or from shared-mime-info: it names itself again and conforms to
// itself and to public.item.
void check_type(std::string_view input, const ext::UTType& type) {
  const auto again = ext::type_with_identifier(type.identifier);
  if (!again || *again != type) fail("a type that does not name itself", input, type.identifier);
  if (!ext::conforms_to(type, type) || !ext::conforms_to(type, ext::kUTTypeItem))
    fail("a type that does not conform to itself or to public.item", input, type.identifier);
  if (const auto extension = ext::preferred_filename_extension(type);
      extension && (extension->empty() || extension->find('/') != std::string::npos))
    fail("a preferred extension that is no extension", input, *extension);
  (void)ext::preferred_mime_type(type);
}

void check_types(std::string_view input, std::span<const std::uint8_t> data) {
  if (const auto type = ext::type_with_identifier(input)) check_type(input, *type);

  const ext::UTType by_extension = ext::type_with_filename_extension(input);
  check_type(input, by_extension);
  if (!ext::conforms_to(by_extension, ext::kUTTypeData)) fail("an extension's type that is not data", input, by_extension.identifier);

  // The name the sharer suggests is the text up to the first line break, the bytes after it are the
  // data, as a person would pipe a file with --name.
  const auto newline = input.find('\n');
  const std::optional<std::string> name =
      newline == std::string_view::npos ? std::nullopt : std::optional<std::string>(input.substr(0, newline));
  const auto bytes = newline == std::string_view::npos ? data : data.subspan(newline + 1);
  const ext::UTType sniffed = ext::type_of_data(bytes, name);
  check_type(input, sniffed);
  if (!ext::conforms_to(sniffed, ext::kUTTypeData)) fail("data whose type is not data", input, sniffed.identifier);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::span<const std::uint8_t> bytes(data, size);
  check_link(input, bytes);
  check_types(input, bytes);
  return 0;
}

#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace glintmere::tools {

// The page policy allows no inline code unless its hash is listed for the page. The built-in pages
// are meant to have none, so their own lists stay empty; this refuses an HTML page with an inline
// <script> (one without a src attribute) or a <style> element, so such a page fails the build
// instead of being silently blocked in the window. HTML comments are skipped.
std::expected<void, std::string> check_no_inline_code(std::string_view html);

}  // namespace glintmere::tools

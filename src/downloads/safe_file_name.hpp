#pragma once
// Turning a file name that comes from outside (a server's suggestion, a name the page proposes) into
// one plain name that can be created inside a chosen folder: no separator, no control character, no
// name that Windows reserves for a device, and bounded in length. Pure functions, any thread, time
// linear in the input. Uniqueness on disk is the caller's business.
#include <string>
#include <string_view>

namespace glintmere {

// The safe name for `raw` (UTF-8; an invalid sequence counts as U+FFFD): its last segment after '/'
// or '\', without control characters (C0, DEL and C1), double quotes and the marks that reorder
// bidirectional text (U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), trimmed of whitespace and
// dots at both ends, with : < > ? * | as '_', a reserved device name prefixed with '_', and cut to
// 200 characters and 240 bytes with a short extension kept. Never empty: "attachment" when nothing is
// left.
std::string sanitize_file_name(std::string_view raw);

// `name` cut to at most 200 characters and 240 bytes, keeping an extension of at most 16 bytes
// (dot included) that does not start the name, then trimmed of whitespace and dots at its end.
// "attachment" when nothing is left.
std::string fit_file_name(std::string_view name);

// Whether `name` up to its first dot, trailing whitespace removed, is one of the 32 device names
// Windows reserves (CON, PRN, AUX, NUL, COM0-9, LPT0-9, COM¹²³, LPT¹²³, CONIN$, CONOUT$), ASCII
// letters compared without case.
bool is_reserved_device_name(std::string_view name);

}  // namespace glintmere

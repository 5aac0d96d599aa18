#pragma once
// Uniform type identifiers, on this platform's type system, shared-mime-info (through GIO).
//
// A type is named by its identifier: one of the declared system types below ("public.data",
// "public.url", …), a MIME type such as "image/png" (the content types of shared-mime-info), or a
// dynamic type "dyn.ext.<extension>" made for a file-name extension that no declared type claims.
// Conformance follows shared-mime-info's sub-class rules between MIME types (every MIME type
// conforms to public.data, every text/* type to public.plain-text, every image/* type to
// public.image), the declared hierarchy between the system types (public.file-url → public.url →
// public.data → public.item), and a dynamic type conforms to public.data.
#include <optional>
#include <string>
#include <string_view>

namespace glintmere::platform::extension {

struct UTType {
  std::string identifier;
  bool operator==(const UTType&) const = default;
};

// The declared system types the share tool names.
inline const UTType kUTTypeItem{"public.item"};
inline const UTType kUTTypeData{"public.data"};
inline const UTType kUTTypeURL{"public.url"};
inline const UTType kUTTypeFileURL{"public.file-url"};
inline const UTType kUTTypeText{"public.text"};
inline const UTType kUTTypePlainText{"public.plain-text"};
inline const UTType kUTTypeUTF8PlainText{"public.utf8-plain-text"};
inline const UTType kUTTypeImage{"public.image"};
inline const UTType kUTTypePNG{"public.png"};
inline const UTType kUTTypeJPEG{"public.jpeg"};

// The type an identifier names: a declared system type, a MIME type (any well-formed one; an unknown
// one is still data), or a dynamic type; none for anything else. MIME types are case-insensitive
// and come back as shared-mime-info spells them ("text/x-iMelody"), in lower case when it does not
// know them.
std::optional<UTType> type_with_identifier(std::string_view identifier);

// The type of files whose name ends in "." and `extension`, as shared-mime-info's globs tell it; a
// dynamic type when none claims the extension; public.data for text that can not end a file name
// (empty, or holding "/" or NUL).
UTType type_with_filename_extension(std::string_view extension);

// Whether a value of `type` is also a value of `other` (every type conforms to itself).
bool conforms_to(const UTType& type, const UTType& other);

// The MIME type for the type: a MIME type names itself; a declared type its own, if it has one;
// a dynamic type none.
std::optional<std::string> preferred_mime_type(const UTType& type);

// The file-name extension (without the dot) that files of the type take: for a MIME type, the first
// simple "*.<extension>" glob of the highest weight in its shared-mime-info description; none when
// it has none.
std::optional<std::string> preferred_filename_extension(const UTType& type);

}  // namespace glintmere::platform::extension

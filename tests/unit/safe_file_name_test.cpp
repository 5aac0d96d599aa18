// Safe file names for downloads: every name that comes from outside ends up as one plain, bounded
// name that can be created inside a folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/downloads/safe_file_name.hpp"

namespace glintmere {
namespace {

std::string repeat(const std::string& unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

struct NameCase {
  std::string raw;
  std::string safe;
};

TEST(SanitizeFileName, Table) {
  const std::vector<NameCase> cases = {
      // Nothing usable left.
      {"", "attachment"},
      {"...", "attachment"},
      {"   ", "attachment"},
      {"dir/", "attachment"},
      {"\x01\x1f\x7f\"", "attachment"},
      {"\u3000.\u00a0", "attachment"},
      // Only the last segment, after either separator.
      {"a/b\\c.txt", "c.txt"},
      {"../../x", "x"},
      {"..\\..\\windows\\system32", "system32"},
      {"/etc/passwd", "passwd"},
      // Dropped and replaced characters.
      {"report?.pdf", "report_.pdf"},
      {"a:b|c", "a_b_c"},
      {"<a*b>", "_a_b_"},
      {"a\tb", "ab"},
      {"a\nb\rc", "abc"},
      {"a\x7f" "b", "ab"},
      {"say \"hi\".txt", "say hi.txt"},
      // C1 controls and the marks that reorder text go too, so that a name shows as it is: an
      // override must not make "invoice\u202Efdp.exe" read as a PDF.
      {"a\u0080b\u009f", "ab"},
      {"\u0085name\u0085", "name"},
      {"invoice\u202Efdp.exe", "invoicefdp.exe"},
      {"a\u200Eb\u200Fc\u202Ad\u202Be\u202Cf\u202Dg", "abcdefg"},
      {"\u2066x\u2067y\u2068z\u2069.txt", "xyz.txt"},
      {"\u202E.bashrc", "bashrc"},  // gone before the ends are trimmed
      // Their neighbours stay: U+00A0, U+200D, U+2065, U+206A and U+202F are not among them.
      {"a\u00a0b\u200dc\u2065d\u206ae\u202ff", "a\u00a0b\u200dc\u2065d\u206ae\u202ff"},
      {"\u2029x\u2029", "x"},  // white space, not an override
      // Ends.
      {".bashrc", "bashrc"},
      {"name.", "name"},
      {" \"quoted\" . ", "quoted"},
      {"\u2003name\u205f", "name"},
      {"a . b", "a . b"},
      // Reserved device names, before and after the first dot.
      {"con.txt", "_con.txt"},
      {"CON", "_CON"},
      {"Con .txt", "_Con .txt"},
      {"aux.", "_aux"},
      {"lpt1", "_lpt1"},
      {"LPT\u00b9", "_LPT\u00b9"},
      {"com\u00b2.log", "_com\u00b2.log"},
      {"CONIN$.x", "_CONIN$.x"},
      {"conout$", "_conout$"},
      {"nul.tar.gz", "_nul.tar.gz"},
      {"COM10", "COM10"},
      {"CONX", "CONX"},
      {"LPT", "LPT"},
      {"lpt\u2074", "lpt\u2074"},  // only the superscripts one to three are ports
      {"xcon", "xcon"},
      // Text that is not UTF-8: each bad sequence is one U+FFFD.
      {"a\xff.txt", "a\ufffd.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.raw), c.safe) << '"' << c.raw << '"';
}

TEST(SanitizeFileName, LongNamesAreCutWithTheirExtensionKept) {
  struct LengthCase {
    std::string raw;
    std::string safe;
  } cases[] = {
      {repeat("x", 300) + ".pdf", repeat("x", 196) + ".pdf"},
      // Two-byte and four-byte characters: the byte limit decides.
      {repeat("\u00e9", 300), repeat("\u00e9", 120)},
      {repeat("\U0001F600", 100), repeat("\U0001F600", 60)},
      // An extension of 16 bytes or more is no extension: the whole name is cut.
      {repeat("a", 250) + "." + repeat("e", 20), repeat("a", 200)},
      {repeat("a", 250) + "." + repeat("e", 15), repeat("a", 184) + "." + repeat("e", 15)},
      {repeat("a", 250) + "." + repeat("e", 16), repeat("a", 200)},
      // The extension keeps its case, and .tar.gz keeps .gz.
      {repeat("b", 300) + ".PDF", repeat("b", 196) + ".PDF"},
      {repeat("c", 300) + ".tar.gz", repeat("c", 197) + ".gz"},
      // A cut that leaves a reserved name before the first dot is prefixed and cut again.
      {"CON" + repeat(" ", 197) + "x.txt", "_CON" + repeat(" ", 192) + ".txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.raw), c.safe) << c.raw.substr(0, 40);
}

TEST(FitFileName, Table) {
  const std::vector<NameCase> cases = {
      {"short.txt", "short.txt"},
      {"", "attachment"},
      {". .", "attachment"},
      {".hidden", ".hidden"},  // a leading dot starts no extension, and only the end is trimmed
      {repeat("s", 198) + "  .txt", repeat("s", 196) + ".txt"},
      // A cut stem that ends in spaces keeps them when an extension follows.
      {repeat("s", 190) + repeat(" ", 20) + ".txt", repeat("s", 190) + repeat(" ", 6) + ".txt"},
      // ...and loses them when none does.
      {repeat("s", 190) + repeat(" ", 20) + "." + repeat("e", 20), repeat("s", 190)},
      // A character is never split at the byte limit.
      {"a" + repeat("\u00e9", 150), "a" + repeat("\u00e9", 119)},
  };
  for (const auto& c : cases) EXPECT_EQ(fit_file_name(c.raw), c.safe) << c.raw.substr(0, 40);
}

TEST(IsReservedDeviceName, Table) {
  struct ReservedCase {
    const char* name;
    bool reserved;
  } cases[] = {
      {"CON", true},        {"con", true},       {"cOn.txt", true},   {"PRN", true},        {"aux", true},
      {"NUL.x.y", true},    {"COM0", true},      {"com9", true},      {"LPT0", true},       {"lpt9", true},
      {"COM\u00b9", true},  {"COM\u00b2", true}, {"COM\u00b3", true}, {"LPT\u00b9", true},  {"lpt\u00b3", true},
      {"CONIN$", true},     {"conout$.log", true}, {"con \t.txt", true}, {"con\u3000", true},
      {"COM10", false},     {"CONX", false},     {"LPT", false},      {"COM", false},       {" con", false},
      {"con_", false},      {"conin", false},    {"", false},         {".con", false},      {"c.on", false},
      {"COM\u2074", false}, {"\uff23ON", false},  // a full-width C is not folded
  };
  for (const auto& c : cases) EXPECT_EQ(is_reserved_device_name(c.name), c.reserved) << c.name;
}

}  // namespace
}  // namespace glintmere

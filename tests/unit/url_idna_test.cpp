// Our UTS #46 processing beneath domain to ASCII: the generated IDNA mapping table where its
// derivation differs from the published 15.0 table, NFC, the validity criteria of labels (A-labels
// decoded, CONTEXTJ, leading marks), and ASCII domains against non-ASCII ones.
#include <gtest/gtest.h>

#include <expected>
#include <string>

#include "url/nfc.hpp"
#include "url/punycode.hpp"
#include "url/unicode_tables.hpp"
#include "url/url.hpp"
#include "url/utf8.hpp"

namespace glintmere::url {
namespace {

using detail::IdnaStatus;

std::string utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) detail::append_utf8(out, c);
  return out;
}

std::string shown(const std::expected<std::string, std::string>& result) {
  return result ? *result : "<failed: " + result.error() + ">";
}

TEST(IdnaMappingTable, FollowsTheCurrentDerivation) {
  struct Case {
    char32_t code_point;
    IdnaStatus status;
    std::u32string_view mapping;
  };
  for (const Case& c : {
           Case{U'A', IdnaStatus::mapped, U"a"},
           Case{U'!', IdnaStatus::valid, U""},  // UseSTD3ASCIIRules is a check of its own now
           Case{0x00DF, IdnaStatus::deviation, U""},
           Case{0x1E9E, IdnaStatus::mapped, U"\u00DF"},   // ẞ keeps its ß
           Case{0x04C0, IdnaStatus::mapped, U"\u04CF"},   // was held disallowed for IDNA2003
           Case{0x2183, IdnaStatus::mapped, U"\u2184"},
           Case{0x2F868, IdnaStatus::mapped, U"\u36FC"},  // corrected decomposition
           Case{0x180E, IdnaStatus::ignored, U""},        // default ignorable
           Case{0x206B, IdnaStatus::ignored, U""},
           Case{0x00AD, IdnaStatus::ignored, U""},
           Case{0x3002, IdnaStatus::mapped, U"."},
           Case{0x202E, IdnaStatus::disallowed, U""},   // Bidi control
           Case{0xE0020, IdnaStatus::disallowed, U""},  // tag
           Case{0x3164, IdnaStatus::disallowed, U""},   // Hangul filler
           Case{0x0378, IdnaStatus::disallowed, U""},   // unassigned
           Case{0x2665, IdnaStatus::valid, U""},
       }) {
    detail::IdnaEntry entry = detail::idna_entry(c.code_point);
    EXPECT_EQ(entry.status, c.status) << std::hex << static_cast<unsigned>(c.code_point);
    if (c.status == IdnaStatus::mapped) {
      EXPECT_EQ(utf8(entry.mapping), utf8(c.mapping)) << std::hex << static_cast<unsigned>(c.code_point);
    }
  }
}

TEST(Nfc, ComposesReordersAndLeavesExclusionsDecomposed) {
  struct Case {
    std::u32string_view input;
    std::u32string_view nfc;
  };
  for (const Case& c : {
           Case{U"e\u0301", U"\u00E9"},
           Case{U"\u212B", U"\u00C5"},                     // singleton
           Case{U"a\u0301\u0328", U"\u0105\u0301"},        // ogonek (202) sorts before acute (230)
           Case{U"\u00E1\u0301", U"\u00E1\u0301"},         // nothing composes with the second acute
           Case{U"\u0958", U"\u0915\u093C"},               // composition exclusion
           Case{U"\u0344", U"\u0308\u0301"},               // non-starter decomposition
           Case{U"\u1100\u1161\u11A8", U"\uAC01"},         // Hangul L V T
           Case{U"\uAC00\u11A8", U"\uAC01"},               // LV + T
           Case{U"\uAC01\u11A8", U"\uAC01\u11A8"},         // LVT takes no further T
           Case{U"\u00E9\u0323", U"\u1EB9\u0301"},         // dot below (220) goes in first
       }) {
    std::u32string text(c.input);
    detail::normalize_nfc(text);
    EXPECT_EQ(utf8(text), utf8(c.nfc)) << utf8(c.input);
    EXPECT_EQ(detail::is_nfc(c.input), c.input == c.nfc) << utf8(c.input);
  }
}

TEST(DomainToAsciiLabels, JoinersNeedTheirContext) {
  struct Case {
    std::u32string_view domain;
    bool passes;
  };
  for (const Case& c : {
           Case{U"\u0915\u094D\u200D\u0937.example", true},   // ZWJ after a virama
           Case{U"\u0915\u200D\u0937.example", false},        // ZWJ elsewhere
           Case{U"\u0915\u094D\u200C\u0937.example", true},   // ZWNJ after a virama
           Case{U"\u0628\u200C\u0628.example", true},         // ZWNJ between dual-joining letters
           Case{U"\u0628\u0610\u200C\u0610\u0628.example", true},  // transparent marks around it
           Case{U"\u0627\u200C\u0628.example", false},        // ALEF joins only to the right
           Case{U"\u0628\u200C.example", false},              // nothing to join to after it
           Case{U"\u00E4\u200Cb.example", false},             // Latin letters do not join
       }) {
    auto ascii = domain_to_ascii(utf8(c.domain));
    EXPECT_EQ(ascii.has_value(), c.passes) << utf8(c.domain) << " -> " << shown(ascii);
  }
}

TEST(DomainToAsciiLabels, ALabelsMustHoldValidULabels) {
  auto a_label = [](std::u32string_view u_label) { return "xn--" + *detail::punycode_encode(u_label); };
  const std::string e_acute = a_label(U"\u00E9");
  // Beside a non-ASCII label so that the whole domain goes through ToASCII.
  EXPECT_EQ(shown(domain_to_ascii(e_acute + ".\xc3\xa4")), e_acute + ".xn--4ca");
  EXPECT_FALSE(domain_to_ascii(a_label(U"e\u0301") + ".\xc3\xa4"));  // not in NFC
  EXPECT_FALSE(domain_to_ascii(a_label(U"\u00C4") + ".\xc3\xa4"));   // a mapped code point
  EXPECT_FALSE(domain_to_ascii(a_label(U"\u00E4.b") + ".\xc3\xa4"));  // a full stop
  EXPECT_FALSE(domain_to_ascii(a_label(U"\u0301a") + ".\xc3\xa4"));  // a leading mark
  EXPECT_FALSE(domain_to_ascii("xn--abc-.\xc3\xa4"));                 // encodes ASCII only
  EXPECT_FALSE(domain_to_ascii("xn--.\xc3\xa4"));                     // encodes nothing
  EXPECT_FALSE(domain_to_ascii("xn--a.\xc3\xa4"));                    // U+0080
}

TEST(DomainToAsciiLabels, AsciiDomainsAreOnlyLowerCasedUnlessStrict) {
  for (const char* domain : {"XN--A.example", "xn--ls8h=.example", "xn--.example", "xn--1ug.example"}) {
    auto lenient = domain_to_ascii(domain);
    ASSERT_TRUE(lenient) << domain << ": " << lenient.error();
    std::string lower(domain);
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
    EXPECT_EQ(*lenient, lower);
    EXPECT_FALSE(domain_to_ascii(domain, true)) << domain;
  }
  EXPECT_EQ(shown(domain_to_ascii("XN--ZCA.example", true)), "xn--zca.example");
}

TEST(DomainToAsciiLabels, MappingAndNormalizationMeetAcrossIgnoredCodePoints) {
  // '<' and U+0338 compose to U+226E once the soft hyphen between them is gone.
  auto composed = domain_to_ascii("\xe2\x89\xae.example");
  ASSERT_TRUE(composed) << composed.error();
  EXPECT_EQ(shown(domain_to_ascii("<\xc2\xad\xcc\xb8.example")), *composed);
  EXPECT_FALSE(domain_to_ascii("<\xc2\xad.example"));  // a lone '<' stays forbidden
  // Newly mapped and ignored code points give what their targets give.
  EXPECT_EQ(shown(domain_to_ascii("\xd3\x80.example")), shown(domain_to_ascii("\xd3\x8f.example")));  // U+04C0, U+04CF
  EXPECT_EQ(shown(domain_to_ascii("\xe1\xba\x9e.example")), shown(domain_to_ascii("\xc3\x9f.example")));  // ẞ, ß
  EXPECT_EQ(shown(domain_to_ascii("look\xe1\xa0\x8eout.\xc3\xa4")), "lookout.xn--4ca");  // U+180E
  EXPECT_FALSE(domain_to_ascii("a\xe3\x85\xa4" "b.example"));  // U+3164 HANGUL FILLER
  EXPECT_FALSE(domain_to_ascii("\xcc\x81" "a.example"));      // a label may not start with a mark
}

}  // namespace
}  // namespace glintmere::url

#!/usr/bin/env python3
"""Writes the Unicode tables behind domain to ASCII from the Unicode Character Database:

  url/idna_table.inc           the UTS #46 IDNA mapping table (status and mapping of every code point)
  url/normalization_table.inc  what NFC needs (combining classes, canonical decompositions and
                               compositions, the code points that can change under NFC), the
                               combining marks and the joining types the CONTEXTJ rules read
  url/bidi_table.inc           Bidi_Class, reduced to the groups the RFC 5893 Bidi rule tells apart

Run by hand when moving to newer Unicode data; the build does not run it. It reads the data of
Debian's unicode-data and unicode-idna packages (/usr/share/unicode), or of the folder given as the
first argument, laid out as in those packages: the UCD files, with IdnaMappingTable.txt in idna/.

The IDNA mapping table is the published one for the UCD's version, brought up to the derivation of
UTS #46 from Unicode 15.1 on (see current_idna_status). Nothing else is taken from anywhere else.
"""
import os
import re
import sys

DATA = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
OUT = os.path.dirname(os.path.abspath(__file__))

# --- reading the UCD ---------------------------------------------------------------------------


def records(name):
    """Yields (first, last, fields) for every data line of a UCD file."""
    with open(os.path.join(DATA, name), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = [x.strip() for x in line.split(";")]
            span = fields[0].split("..")
            yield int(span[0], 16), int(span[-1], 16), fields[1:]


def code_points(text):
    return [int(x, 16) for x in text.split()]


def version_of(name):
    """The version a UCD file names in its header ("# Version: 15.0.0" or "# Name-15.0.0.txt")."""
    with open(os.path.join(DATA, name), encoding="utf-8") as f:
        for line in f:
            found = re.match(r"# (?:Version: |\S+-)(\d+\.\d+\.\d+)", line)
            if found:
                return found.group(1)
    raise SystemExit("no version in " + name)


general_category = {}
for first, last, f in records("extracted/DerivedGeneralCategory.txt"):
    for cp in range(first, last + 1):
        general_category[cp] = f[0]


def category(cp):
    return general_category.get(cp, "Cn")


properties = {}
for first, last, f in records("PropList.txt"):
    for cp in range(first, last + 1):
        properties.setdefault(cp, set()).add(f[0])

combining_class = {}
decomposition = {}  # canonical, one level
for line in open(os.path.join(DATA, "UnicodeData.txt"), encoding="utf-8"):
    f = line.split(";")
    cp = int(f[0], 16)
    if f[3] != "0":
        combining_class[cp] = int(f[3])
    if f[5] and not f[5].startswith("<"):
        decomposition[cp] = code_points(f[5])

nfkc_casefold = {}
full_composition_exclusion = set()
nfc_quick_check_not_yes = set()
for first, last, f in records("DerivedNormalizationProps.txt"):
    for cp in range(first, last + 1):
        if f[0] == "NFKC_CF":
            nfkc_casefold[cp] = code_points(f[1])
        elif f[0] == "Full_Composition_Exclusion":
            full_composition_exclusion.add(cp)
        elif f[0] == "NFC_QC" and f[1] in ("N", "M"):
            nfc_quick_check_not_yes.add(cp)

# --- the IDNA mapping table --------------------------------------------------------------------

# Must match enum class IdnaStatus in url/unicode_tables.hpp.
STATUS = {"valid": 0, "mapped": 1, "ignored": 2, "deviation": 3, "disallowed": 4}

published = {}  # cp -> (status, mapping)
for first, last, f in records("idna/IdnaMappingTable.txt"):
    mapping = code_points(f[1]) if len(f) > 1 and f[1] else []
    for cp in range(first, last + 1):
        published[cp] = (f[0], mapping)

# Invisible code points that stay disallowed although NFKC_Casefold removes them: the Bidi
# controls and tag characters (excluded by UTS #46 itself), and the Hangul fillers, which only
# serve to spoof a label that looks like another.
HANGUL_FILLERS = {0x115F, 0x1160, 0x3164, 0xFFA0}


def stays_disallowed(cp):
    return ("Bidi_Control" in properties.get(cp, ()) or cp == 0xE0001 or 0xE0020 <= cp <= 0xE007F
            or cp in (0xFFFC, 0xFFFD) or cp in HANGUL_FILLERS)


def current_idna_status(cp):
    """The status of a code point under the derivation of UTS #46 from Unicode 15.1 on.

    The published table of older versions differs from it in three ways, which are undone here:
    - UseSTD3ASCIIRules became a check on ASCII code points in the validity criteria, so the
      statuses disallowed_STD3_valid and disallowed_STD3_mapped became valid and mapped;
    - U+1E9E LATIN CAPITAL LETTER SHARP S maps to U+00DF, as nontransitional processing keeps ß;
    - code points no longer stay disallowed for IDNA2003 compatibility: an assigned one that
      NFKC_Casefold maps to nothing is ignored (U+180E, U+206A..U+206F), and one that it maps to
      valid code points (no full stop among them) is mapped (U+04C0, U+10A0..U+10C5, U+2183,
      the CJK compatibility ideographs with corrected decompositions). One that NFKC_Casefold
      leaves as it is keeps its status (format controls, spaces, ideographic description
      characters), and so do the invisible ones of stays_disallowed.
    Everywhere else the published table is NFKC_Casefold with the deviations kept, which the
    generator checks below, so the derivation gives the published statuses unchanged."""
    status, mapping = published[cp]
    if status == "disallowed_STD3_valid":
        return "valid", []
    if status == "disallowed_STD3_mapped":
        return "mapped", mapping
    if cp == 0x1E9E:
        return "mapped", [0x00DF]
    if status != "disallowed" or category(cp) in ("Cn", "Co", "Cs") or stays_disallowed(cp):
        return status, mapping
    if "Noncharacter_Code_Point" in properties.get(cp, ()):
        return status, mapping
    target = nfkc_casefold.get(cp, [cp])
    if not target:
        return "ignored", []
    if target != [cp] and 0x2E not in target and all(
            published[c][0] in ("valid", "deviation", "disallowed_STD3_valid") for c in target):
        return "mapped", target
    return status, mapping


def check_published_table_is_nfkc_casefold():
    # Full stops: U+3002 and U+FF61 map to U+002E, which NFKC_Casefold leaves alone.
    exceptions = {0x3002, 0xFF61}
    for cp in range(0x110000):
        status, mapping = published[cp]
        if status in ("disallowed", "deviation") or cp in exceptions:
            continue
        expected = nfkc_casefold.get(cp, [cp])
        actual = {"valid": [cp], "disallowed_STD3_valid": [cp], "ignored": []}.get(status, mapping)
        if actual != expected:
            raise SystemExit("U+%04X: the published IDNA table is not NFKC_Casefold here" % cp)


def check_nfc_keeps_statuses():
    """What url/idna.cpp relies on to check statuses before NFC instead of after it: NFC never
    removes a disallowed code point, and NFC of valid and deviation code points gives only valid
    and deviation code points."""
    status = {cp: current_idna_status(cp)[0] for cp in range(0x110000)}
    usable = lambda c: status[c] in ("valid", "deviation")
    composed = {cp: parts for cp, parts in decomposition.items() if len(parts) == 2 and cp not in full_composition_exclusion}
    for cp, parts in decomposition.items():
        if status[cp] == "disallowed":
            raise SystemExit("U+%04X is disallowed but NFC decomposes it" % cp)
        if usable(cp) and not all(usable(c) for c in full_decomposition(cp)):
            raise SystemExit("U+%04X is valid but its decomposition is not" % cp)
    for cp, (first, second) in composed.items():
        if status[first] == "disallowed" or status[second] == "disallowed":
            raise SystemExit("U+%04X composes from a disallowed code point" % cp)
        if usable(first) and usable(second) and not usable(cp):
            raise SystemExit("U+%04X composes from valid code points but is not valid" % cp)


def write_idna_table():
    check_published_table_is_nfkc_casefold()
    check_nfc_keeps_statuses()
    rows = []  # (first, status, mapping)
    for cp in range(0x110000):
        status, mapping = current_idna_status(cp)
        if status != "mapped":
            mapping = []
        if rows and rows[-1][1] == status and rows[-1][2] == mapping:
            continue
        rows.append((cp, status, mapping))
    pool = []
    offsets = {}
    for _, _, mapping in rows:
        key = tuple(mapping)
        if key and key not in offsets:
            offsets[key] = len(pool)
            pool.extend(mapping)
    assert len(pool) < 65536 and max(len(m) for _, _, m in rows) < 256
    with open(os.path.join(OUT, "idna_table.inc"), "w") as out:
        out.write("// Generated by url/generate_unicode_tables.py from the IDNA mapping table %s and the\n"
                  "// Unicode %s character database. Do not edit.\n"
                  % (version_of("idna/IdnaMappingTable.txt"), ucd_version))
        out.write("constexpr IdnaRange kIdnaRanges[] = {\n")
        for first, status, mapping in rows:
            offset = offsets.get(tuple(mapping), 0)
            out.write("    {0x%05X, %d, %d, %d},\n" % (first, offset, len(mapping), STATUS[status]))
        out.write("};\n\nconstexpr char32_t kIdnaMappings[] = {\n")
        for i in range(0, len(pool), 10):
            out.write("    " + " ".join("0x%05X," % c for c in pool[i:i + 10]) + "\n")
        out.write("};\n")


# --- normalization, marks and joining types ----------------------------------------------------


def full_decomposition(cp):
    if cp not in decomposition:
        return [cp]
    return [d for part in decomposition[cp] for d in full_decomposition(part)]


def ranges_of(value_of):
    """Runs of equal values over all code points: (first, value) where the value changes."""
    rows = []
    previous = None
    for cp in range(0x110000):
        value = value_of(cp)
        if value != previous:
            rows.append((cp, value))
            previous = value
    return rows


# Must match enum class JoiningType in url/unicode_tables.hpp.
JOINING = {"U": 0, "L": 1, "D": 2, "R": 3, "T": 4, "C": 0}
joining_type = {}
for first, last, f in records("extracted/DerivedJoiningType.txt"):
    for cp in range(first, last + 1):
        joining_type[cp] = JOINING[f[0]]


def write_normalization_table():
    with open(os.path.join(OUT, "normalization_table.inc"), "w") as out:
        out.write("// Generated by url/generate_unicode_tables.py from the Unicode %s character database.\n"
                  "// Do not edit.\n" % ucd_version)

        out.write("\n// Canonical_Combining_Class, as runs: (first << 8) | class.\n")
        out.write("constexpr std::uint32_t kCombiningClassRuns[] = {\n")
        emit_words(out, [(cp << 8) | value for cp, value in ranges_of(lambda c: combining_class.get(c, 0))])

        # Code points that are not NFC_Quick_Check=Yes or are not starters: a string without
        # any is in NFC already.
        out.write("\n// Runs of code points that NFC may change or reorder: (first << 1) | flag.\n")
        out.write("constexpr std::uint32_t kNfcUnstableRuns[] = {\n")
        unstable = lambda c: int(c in nfc_quick_check_not_yes or combining_class.get(c, 0) != 0)
        emit_words(out, [(cp << 1) | value for cp, value in ranges_of(unstable)])

        decomposed = sorted(cp for cp in decomposition)
        pool = []
        rows = []
        for cp in decomposed:
            full = full_decomposition(cp)
            rows.append((cp, len(pool), len(full)))
            pool.extend(full)
        assert len(pool) < 65536
        out.write("\n// Full canonical decompositions (Hangul syllables are decomposed by rule).\n")
        out.write("constexpr Decomposition kDecompositions[] = {\n")
        for cp, offset, length in rows:
            out.write("    {0x%05X, %d, %d},\n" % (cp, offset, length))
        out.write("};\n\nconstexpr char32_t kDecompositionPool[] = {\n")
        for i in range(0, len(pool), 10):
            out.write("    " + " ".join("0x%05X," % c for c in pool[i:i + 10]) + "\n")
        out.write("};\n")

        pairs = sorted((parts[0], parts[1], cp) for cp, parts in decomposition.items()
                       if len(parts) == 2 and cp not in full_composition_exclusion)
        out.write("\n// Primary composites: (first << 21 | second) and the composite, sorted.\n")
        out.write("constexpr Composition kCompositions[] = {\n")
        for first, second, cp in pairs:
            out.write("    {0x%011XULL, 0x%05X},\n" % ((first << 21) | second, cp))
        out.write("};\n")

        out.write("\n// General_Category Mark (Mn, Mc, Me), as runs: (first << 1) | flag.\n")
        out.write("constexpr std::uint32_t kMarkRuns[] = {\n")
        emit_words(out, [(cp << 1) | v for cp, v in ranges_of(lambda c: int(category(c) in ("Mn", "Mc", "Me")))])

        out.write("\n// Joining_Type (U, L, D, R, T), as runs: (first << 8) | type.\n")
        out.write("constexpr std::uint32_t kJoiningTypeRuns[] = {\n")
        emit_words(out, [(cp << 8) | v for cp, v in ranges_of(lambda c: joining_type.get(c, 0))])


def emit_words(out, words):
    for i in range(0, len(words), 6):
        out.write("    " + " ".join("0x%08x," % w for w in words[i:i + 6]) + "\n")
    out.write("};\n")


# --- Bidi_Class --------------------------------------------------------------------------------

# Must match enum class BidiGroup in url/bidi.hpp.
BIDI_GROUPS = {"L": 0, "R": 1, "AL": 1, "AN": 2, "EN": 3, "NSM": 4, "ES": 5, "CS": 5, "ET": 5, "ON": 5, "BN": 5}
BIDI_OTHER = 6  # B, S, WS and the explicit embedding, override and isolate controls

bidi_class = {}
for first, last, f in records("extracted/DerivedBidiClass.txt"):
    for cp in range(first, last + 1):
        bidi_class[cp] = f[0]


def write_bidi_table():
    def group(cp):
        # Unassigned code points are never valid in a domain label; call them L.
        if category(cp) == "Cn":
            return 0
        return BIDI_GROUPS.get(bidi_class.get(cp, "L"), BIDI_OTHER)

    with open(os.path.join(OUT, "bidi_table.inc"), "w") as out:
        out.write("// Generated by url/generate_unicode_tables.py from the Unicode %s character database.\n"
                  "// Do not edit.\n" % ucd_version)
        rows = ranges_of(group)
        for i in range(0, len(rows), 6):
            out.write(" ".join("0x%08x," % (cp << 8 | g) for cp, g in rows[i:i + 6]) + "\n")


ucd_version = version_of("DerivedAge.txt")
write_idna_table()
write_normalization_table()
write_bidi_table()

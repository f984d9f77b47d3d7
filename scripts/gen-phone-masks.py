#!/usr/bin/python3
"""Writes the phone field's country code table and its parallel mask table.

Run once by hand when the table needs authoring again; the output is committed and compiled
into the library, so building never needs this script or its data source:

    apt-get install python3-phonenumbers          # Debian's package, for this script only
    /usr/bin/python3 scripts/gen-phone-masks.py KestrevaneSDK/slide/PhoneCountryCodes.cpp

The masks come from the public numbering plans that Debian's python3-phonenumbers carries:

- For each code, the first row is the example mobile number of the code's main region,
  written in international form; its digit groups after the code become groups of slots
  separated by one space, whatever separated them.
- Further rows of the same code take the code's other distinct examples, in this order: the
  main region's fixed line, the other regions' mobile and fixed-line numbers, then the other
  kinds of number (toll free, premium, shared cost, ...) of the main region and of the others.
- A code with no region of its own (a "+1" area code such as +1268, or +76, +77, +628, +396)
  takes the examples of the code it extends whose national number (leading zeros aside)
  starts with the extra digits, less those digits (and the zeros before them).
- Only masks of 4 to 17 slots are taken. When a code runs out of distinct examples, its
  remaining rows repeat its first row (lookups only ever reach the first row of a code).
- The rows in FIXED_ROWS win over all of this.
"""
import re
import subprocess
import sys

import phonenumbers as pn
from phonenumbers import PhoneNumberFormat, PhoneNumberType

# The country codes in table order; a code may occupy several rows and a lookup takes the
# first. Row n of the mask table belongs to row n of this list.
CODES = """
+247 +376 +971 +971 +93 +1268 +1264 +355 +374 +599 +599 +599 +244 +672 +54 +1684 +43 +61 +297
+994 +387 +387 +1246 +880 +32 +226 +359 +973 +257 +229 +1441 +673 +591 +55 +55 +55 +1242 +975
+975 +267 +375 +501 +243 +236 +242 +41 +225 +682 +56 +237 +86 +86 +86 +57 +506 +53 +238 +599
+357 +420 +49 +49 +49 +49 +49 +49 +253 +45 +1767 +1809 +1829 +1849 +213 +593 +593 +372 +372 +20
+291 +34 +251 +358 +679 +500 +691 +298 +262 +33 +508 +590 +241 +1473 +995 +594 +233 +350 +299
+220 +224 +240 +30 +502 +1671 +245 +592 +852 +504 +385 +509 +36 +628 +62 +62 +62 +628 +628 +353
+972 +972 +91 +246 +964 +98 +354 +39 +1876 +962 +81 +81 +254 +996 +855 +686 +269 +1869 +850
+850 +850 +850 +850 +850 +82 +965 +1345 +76 +77 +856 +856 +961 +961 +1758 +423 +94 +231 +266
+370 +352 +371 +218 +218 +212 +377 +377 +373 +382 +261 +692 +389 +223 +95 +95 +95 +976 +853
+1670 +596 +222 +1664 +356 +230 +960 +265 +265 +52 +52 +60 +60 +60 +60 +258 +264 +687 +227
+672 +234 +234 +234 +234 +505 +31 +47 +977 +674 +683 +64 +64 +64 +968 +507 +51 +689 +675 +63
+92 +48 +970 +351 +680 +595 +974 +262 +40 +381 +7 +250 +966 +966 +677 +677 +248 +249 +46 +65
+290 +290 +386 +421 +232 +378 +221 +252 +252 +252 +597 +597 +211 +239 +503 +1721 +963 +268
+1649 +235 +228 +66 +66 +992 +690 +670 +670 +670 +993 +216 +676 +90 +1868 +688 +688 +886 +886
+255 +380 +256 +44 +598 +998 +396 +1784 +58 +1284 +1340 +84 +84 +678 +678 +681 +685 +967 +967
+967 +27 +260 +263 +1 +383
""".split()

# Rows fixed by hand (1-based row: group sizes); they win over the numbering-plan examples.
FIXED_ROWS = {
    1: (4,),
    2: (2, 2, 2),
    3: (2, 3, 4),
    4: (1, 3, 4),
    51: (3, 4, 4),
    61: (4, 3, 4), 62: (3, 3, 4), 63: (3, 2, 4), 64: (3, 2, 3), 65: (3, 2, 2), 66: (3, 3),
    136: (3, 3, 4),
    141: (4, 13),
    145: (2, 3, 2, 2),
    146: (2, 3, 2, 2),
    224: (3, 3, 2, 2),
    274: (2, 4, 4),
    294: (3, 3, 4),
    295: (4, 4),
}

MIN_SLOTS, MAX_SLOTS = 4, 17
SLOT = "\u2212"

FIRST_KINDS = (PhoneNumberType.MOBILE, PhoneNumberType.FIXED_LINE)
OTHER_KINDS = (PhoneNumberType.FIXED_LINE_OR_MOBILE, PhoneNumberType.TOLL_FREE,
               PhoneNumberType.PREMIUM_RATE, PhoneNumberType.SHARED_COST, PhoneNumberType.VOIP,
               PhoneNumberType.PERSONAL_NUMBER, PhoneNumberType.PAGER, PhoneNumberType.UAN,
               PhoneNumberType.VOICEMAIL)


def digit_groups(number):
    """The digit groups after the country code of `number` in international form."""
    text = pn.format_number(number, PhoneNumberFormat.INTERNATIONAL)
    prefix = "+%d" % number.country_code
    if not text.startswith(prefix):
        raise SystemExit("unexpected international form %r" % text)
    return [g for g in re.split(r"\D+", text[len(prefix):]) if g]


def drop_leading_digits(groups, count):
    out = []
    for g in groups:
        take = min(count, len(g))
        count -= take
        if g[take:]:
            out.append(g[take:])
    return out


def example_numbers(regions):
    """The example numbers of `regions` (the first is the main one), in row order."""
    order = [(regions[0], kind) for kind in FIRST_KINDS]
    order += [(r, kind) for r in regions[1:] for kind in FIRST_KINDS]
    order += [(r, kind) for r in regions for kind in OTHER_KINDS]
    found = []
    for region, kind in order:
        number = pn.example_number_for_type(region, kind)
        if number is not None:
            found.append(number)
    return found


def leading_zeros(groups):
    nsn = "".join(groups)
    return len(nsn) - len(nsn.lstrip("0"))


def examples(country_code, extra):
    """Group sizes of the examples for a code, in row order (duplicates included)."""
    regions = list(pn.region_codes_for_country_code(country_code))
    main = pn.region_code_for_country_code(country_code)
    if main in regions:
        regions.remove(main)
        regions.insert(0, main)
    numbers = example_numbers(regions)
    if not extra:
        return [tuple(map(len, digit_groups(n))) for n in numbers]
    found = []
    for number in numbers:
        groups = digit_groups(number)
        zeros = leading_zeros(groups)
        if "".join(groups)[zeros:].startswith(extra):
            found.append(tuple(map(len, drop_leading_digits(groups, zeros + len(extra)))))
    if found:
        return found
    # No example starts with the extra digits (an area code a region shares with another of
    # its own): find the region whose numbers they start by writing them over the front of
    # each example, and take that region's examples less as many digits.
    for number in numbers:
        groups = digit_groups(number)
        nsn = "".join(groups)
        zeros = leading_zeros(groups)
        candidate = nsn[:zeros] + extra + nsn[zeros + len(extra):]
        parsed = pn.parse("+%d%s" % (country_code, candidate))
        if pn.is_valid_number(parsed):
            region = pn.region_code_for_number(parsed)
            return [tuple(map(len, drop_leading_digits(digit_groups(n), leading_zeros(digit_groups(n)) + len(extra))))
                    for n in example_numbers([region])]
    return []


def code_examples(code):
    digits = code[1:]
    if pn.region_code_for_country_code(int(digits)) != pn.UNKNOWN_REGION:
        return examples(int(digits), "")
    # A code with no region of its own extends a shorter one.
    for cut in range(len(digits) - 1, 0, -1):
        if pn.region_code_for_country_code(int(digits[:cut])) != pn.UNKNOWN_REGION:
            return examples(int(digits[:cut]), digits[cut:])
    return []


def build_rows():
    rows = [None] * len(CODES)
    stats = {"fixed": 0, "examples": 0, "repeated": 0}
    for code in dict.fromkeys(CODES):
        indexes = [i for i, c in enumerate(CODES) if c == code]
        used = [FIXED_ROWS[i + 1] for i in indexes if i + 1 in FIXED_ROWS]
        candidates = [g for g in code_examples(code) if MIN_SLOTS <= sum(g) <= MAX_SLOTS]
        first = None
        for i in indexes:
            if i + 1 in FIXED_ROWS:
                rows[i] = FIXED_ROWS[i + 1]
                stats["fixed"] += 1
            else:
                pick = next((g for g in candidates if g not in used), None)
                if pick is None:
                    if first is None:
                        raise SystemExit("no example of 4-%d slots for %s" % (MAX_SLOTS, code))
                    pick = first
                    stats["repeated"] += 1
                else:
                    used.append(pick)
                    stats["examples"] += 1
                rows[i] = pick
            if first is None:
                first = rows[i]
    return rows, stats


def source_version():
    try:
        deb = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "python3-phonenumbers"],
                             capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        deb = "not from a Debian package"
    return "python3-phonenumbers %s (Debian package version %s)" % (pn.__version__, deb)


def mask_text(groups):
    return " ".join(SLOT * n for n in groups)


def render(rows, stats):
    out = []
    out.append("// Generated by scripts/gen-phone-masks.py; do not edit by hand, run the script again.")
    out.append("// Source of the masks: the example numbers of the public numbering plans in")
    out.append("// %s." % source_version())
    out.append("// Rows: %d fixed by hand, %d from examples, %d repeating their code's first row." %
               (stats["fixed"], stats["examples"], stats["repeated"]))
    out.append("// Each mask is groups of digit slots (U+2212) separated by single spaces; the comment")
    out.append("// after a row gives its group sizes.")
    out.append('#include "KestrevaneSDK/slide/PhoneCountryCodes.h"')
    out.append("")
    out.append("namespace kestrevane {")
    out.append("")
    out.append("const std::array<std::string_view, phoneCodeRowCount> phoneCountryCodes = {")
    for i in range(0, len(CODES), 10):
        out.append("    " + " ".join('"%s",' % c for c in CODES[i:i + 10]))
    out.append("};")
    out.append("")
    out.append("const std::array<std::string_view, phoneCodeRowCount> phoneCodeMasks = {")
    for i, (code, groups) in enumerate(zip(CODES, rows)):
        out.append('    "%s", // %d %s %s' % (mask_text(groups), i + 1, code, "-".join(map(str, groups))))
    out.append("};")
    out.append("")
    out.append("} // namespace kestrevane")
    return "\n".join(out) + "\n"


def main():
    if len(CODES) != 295:
        raise SystemExit("expected 295 codes, have %d" % len(CODES))
    rows, stats = build_rows()
    text = render(rows, stats)
    if len(sys.argv) > 1:
        with open(sys.argv[1], "w", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    print("rows: %(fixed)d fixed, %(examples)d from examples, %(repeated)d repeated" % stats,
          file=sys.stderr)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the simple lower-case mapping of UnicodeData.txt as a sorted C++ table."""
import sys

source, target = sys.argv[1], sys.argv[2]
pairs = []
with open(source, encoding="utf-8") as data:
    for line in data:
        fields = line.split(";")
        if len(fields) > 13 and fields[13]:
            pairs.append((int(fields[0], 16), int(fields[13], 16)))
with open(target, "w", encoding="utf-8") as out:
    out.write("// Generated from UnicodeData.txt by tools/gen_lower_table.py.\n")
    out.write("#include <cstddef>\n\nnamespace orvik::text::generated {\n")
    out.write("extern const char32_t kLowerPairs[][2] = {\n")
    for upper, lower in pairs:
        out.write(f"    {{0x{upper:X}, 0x{lower:X}}},\n")
    out.write("};\n")
    out.write(f"extern const std::size_t kLowerPairCount = {len(pairs)};\n")
    out.write("}  // namespace orvik::text::generated\n")

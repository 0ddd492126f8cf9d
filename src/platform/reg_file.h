// The .reg text format that `reg export` and regedit write: the cleaner's registry backups and
// the simulated machine's registry both use it. Pure text work, no system calls.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "util/result.h"

namespace orvik::platform::regfile {

inline constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

// One "[KEY]" section.
struct Block {
    std::string key;                          // full text: "HKEY_CURRENT_USER\Software\X"
    bool delete_key = false;                  // "[-KEY]"
    std::vector<RegValue> values;             // in file order
    std::vector<std::string> deleted_values;  // "name"=-
};

// One value as regedit writes it: `"name"=dword:00000001`, `@="text"`, `"n"=hex(2):41,00,...`
// with hex data wrapped after 80 columns by ",\" and a two-space indent. Lines end with CRLF;
// the result has no final line break. A REG_SZ is written as a quoted text only when it is
// one NUL-terminated string without CR or LF; otherwise as hex(1) so that its bytes survive.
std::string format_value(const RegValue& value);

// A key or value name the text form carries and reads back as it was: valid UTF-8 without
// NUL, CR or LF (a line break would end the line and leave the rest unreadable).
bool can_carry_name(std::string_view name);

// The whole text (header, sections, blank line after each) with CRLF line ends, in UTF-8.
// Never writes what `parse` cannot read back: a key with a name `can_carry_name` refuses (and
// everything below it) and a value with such a name are left out; each one left out is
// described in `left_out` when given ("HKEY_...\Key" or "HKEY_...\Key" "name", as JSON strings)
// and named in a comment line after the header.
std::string format_text(const std::vector<Block>& blocks, std::vector<std::string>* left_out = nullptr);
// The bytes of a file as `reg export` writes it: UTF-16LE with a byte-order mark.
std::string encode_file(std::string_view utf8_text);

// Reads a .reg file: UTF-16LE with BOM, or UTF-8 with or without BOM; "REGEDIT4" is accepted
// too. Comments (";") and blank lines are skipped; hex data may continue over lines. A key or
// value name that `can_carry_name` refuses (a NUL or a lone CR in it), and a key or value line
// that does not decode strictly (an unpaired surrogate, bytes that are not UTF-8), make the
// file unreadable: what the writer cannot keep as it was is never read, so no later write
// drops or changes it unnoticed.
Result<std::vector<Block>> parse(std::string_view file_bytes);

}  // namespace orvik::platform::regfile

#include "platform/reg_file.h"

#include <cstdio>

#include "util/json.h"
#include "util/text.h"

namespace orvik::platform::regfile {
namespace {

// regedit breaks a hex line once it reaches this many characters.
constexpr size_t kMaxHexChars = 77;

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (char c : text) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// The REG_SZ text when the data is a single well-formed string, else nothing.
bool plain_string(const RegValue& value, std::string& text) {
    const std::string& d = value.data;
    if (d.size() < 2 || d.size() % 2 != 0) return false;
    if (d[d.size() - 1] != '\0' || d[d.size() - 2] != '\0') return false;
    std::u16string units;
    for (size_t i = 0; i + 2 < d.size(); i += 2) {
        char16_t u = static_cast<char16_t>(static_cast<unsigned char>(d[i]) |
                                           (static_cast<unsigned char>(d[i + 1]) << 8));
        if (u == 0 || u == u'\r' || u == u'\n') return false;
        units.push_back(u);
    }
    auto utf8 = text::utf8_from_utf16_strict(units);
    if (!utf8) return false;
    text = std::move(*utf8);
    return true;
}

void append_hex(std::string& out, size_t line_len, uint32_t type, std::string_view data) {
    char prefix[24];
    if (type == static_cast<uint32_t>(RegType::Binary))
        std::snprintf(prefix, sizeof prefix, "hex:");
    else
        std::snprintf(prefix, sizeof prefix, "hex(%x):", type);
    out += prefix;
    line_len += std::string_view(prefix).size();
    for (size_t i = 0; i < data.size(); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(data[i]));
        out += byte;
        if (i + 1 == data.size()) break;
        out.push_back(',');
        line_len += 3;
        if (line_len >= kMaxHexChars) {
            out += "\\\r\n  ";
            line_len = 2;
        }
    }
}

// ---- reading ----

// One line of the file in UTF-8, its line end removed.
struct Line {
    std::string text;
    // Decoded without a replacement: no unpaired surrogate (UTF-16), no invalid byte (UTF-8).
    bool well_formed = true;
};

void add_line(std::vector<Line>& lines, std::string text, bool well_formed) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    lines.push_back({std::move(text), well_formed});
}

// Each line on its own, so that the parser can tell which lines held text that a replacement
// character stands for: read as it is, such a name or text would be written back changed.
std::vector<Line> decode_lines(std::string_view bytes) {
    std::vector<Line> lines;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string units;
        auto end_line = [&] {
            auto strict = text::utf8_from_utf16_strict(units);
            add_line(lines, strict ? std::move(*strict) : text::utf8_from_utf16(units), strict.has_value());
            units.clear();
        };
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            auto unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8));
            if (unit == u'\n')
                end_line();
            else
                units.push_back(unit);
        }
        end_line();
        return lines;
    }
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    for (std::string_view part : text::split(bytes, '\n')) {
        std::string sane = text::sanitize_utf8(part);
        bool well_formed = sane == part;
        add_line(lines, std::move(sane), well_formed);
    }
    return lines;
}

Error bad(size_t line, std::string_view what) {
    return Error(ErrorCode::InvalidArgument,
                 "Invalid registry file at line " + std::to_string(line) + ": " + std::string(what));
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parse_hex_bytes(std::string_view text, std::string& out) {
    for (auto part : text::split(text, ',')) {
        part = text::trim(part);
        if (part.empty()) continue;
        if (part.size() > 2) return false;
        int value = 0;
        for (char c : part) {
            int d = hex_digit(c);
            if (d < 0) return false;
            value = value * 16 + d;
        }
        out.push_back(static_cast<char>(value));
    }
    return true;
}

// Reads a quoted text starting at text[pos] == '"'; leaves pos after the closing quote.
bool parse_quoted(std::string_view text, size_t& pos, std::string& out) {
    if (pos >= text.size() || text[pos] != '"') return false;
    ++pos;
    while (pos < text.size()) {
        char c = text[pos++];
        if (c == '"') return true;
        if (c == '\\' && pos < text.size()) {
            char next = text[pos++];
            out.push_back(next);  // \\ and \" (regedit knows no other escape)
            continue;
        }
        out.push_back(c);
    }
    return false;
}

}  // namespace

std::string format_value(const RegValue& value) {
    std::string out;
    if (value.name.empty())
        out = "@=";
    else
        out = "\"" + escape(value.name) + "\"=";
    size_t line_len = out.size();
    std::string text;
    if (value.type == RegType::Sz && plain_string(value, text)) {
        out += "\"" + escape(text) + "\"";
    } else if (value.type == RegType::Dword && value.data.size() == 4) {
        char buf[20];
        std::snprintf(buf, sizeof buf, "dword:%08x", *value.dword());
        out += buf;
    } else {
        append_hex(out, line_len, static_cast<uint32_t>(value.type), value.data);
    }
    return out;
}

bool can_carry_name(std::string_view name) {
    if (name.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) return false;
    return text::sanitize_utf8(name) == name;
}

std::string format_text(const std::vector<Block>& blocks, std::vector<std::string>* left_out) {
    std::vector<std::string> omitted;
    auto quoted = [](std::string_view name) { return Json(text::sanitize_utf8(name)).dump(); };
    std::string body;
    for (const auto& block : blocks) {
        bool key_ok = true;
        for (auto part : text::split(block.key, '\\')) key_ok = key_ok && can_carry_name(part);
        if (!key_ok) {
            omitted.push_back(quoted(block.key));
            continue;
        }
        body += block.delete_key ? "[-" : "[";
        body += block.key;
        body += "]\r\n";
        for (const auto& value : block.values) {
            if (!can_carry_name(value.name)) {
                omitted.push_back(quoted(block.key) + " " + quoted(value.name));
                continue;
            }
            body += format_value(value);
            body += "\r\n";
        }
        for (const auto& name : block.deleted_values) {
            if (!can_carry_name(name)) {
                omitted.push_back(quoted(block.key) + " " + quoted(name));
                continue;
            }
            body += name.empty() ? "@=-" : "\"" + escape(name) + "\"=-";
            body += "\r\n";
        }
        body += "\r\n";
    }
    std::string out(kHeader);
    out += "\r\n";
    for (const auto& entry : omitted) out += "; Left out, a name this file cannot hold: " + entry + "\r\n";
    out += "\r\n";
    out += body;
    if (left_out) *left_out = std::move(omitted);
    return out;
}

std::string encode_file(std::string_view utf8_text) {
    std::u16string units = text::utf16_from_utf8(utf8_text);
    std::string out = "\xFF\xFE";
    out.reserve(2 + units.size() * 2);
    for (char16_t u : units) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

Result<std::vector<Block>> parse(std::string_view file_bytes) {
    const std::vector<Line> lines = decode_lines(file_bytes);
    size_t i = 0;
    while (i < lines.size() && text::trim(lines[i].text).empty()) ++i;
    if (i == lines.size()) return bad(1, "empty file");
    std::string_view header = text::trim(lines[i].text);
    if (header != kHeader && header != "REGEDIT4") return bad(i + 1, "missing header");
    ++i;

    std::vector<Block> blocks;
    for (; i < lines.size(); ++i) {
        size_t line_no = i + 1;
        std::string_view trimmed = text::trim(lines[i].text);
        if (trimmed.empty() || trimmed.front() == ';') continue;
        // A name or text that did not decode would be written back as U+FFFD: like a NUL in
        // a name, the file is refused rather than changed by the next write.
        if (!lines[i].well_formed)
            return bad(line_no, trimmed.front() == '[' ? "a key name this file cannot carry"
                                                       : "a value this file cannot carry");
        if (trimmed.front() == '[') {
            size_t close = trimmed.rfind(']');
            if (close == std::string_view::npos || close < 1) return bad(line_no, "unclosed key");
            std::string_view key = trimmed.substr(1, close - 1);
            Block block;
            if (!key.empty() && key.front() == '-') {
                block.delete_key = true;
                key.remove_prefix(1);
            }
            if (key.empty()) return bad(line_no, "empty key");
            for (auto part : text::split(key, '\\'))
                if (!can_carry_name(part)) return bad(line_no, "a key name this file cannot carry");
            block.key = std::string(key);
            blocks.push_back(std::move(block));
            continue;
        }
        if (blocks.empty()) return bad(line_no, "value outside a key");
        // A hex value may continue over lines ending with a backslash.
        std::string logical(trimmed);
        while (!logical.empty() && logical.back() == '\\' && logical.find("=hex") != std::string::npos &&
               i + 1 < lines.size()) {
            logical.pop_back();
            logical += text::trim(lines[++i].text);
        }
        std::string name;
        size_t pos = 0;
        if (logical[0] == '@') {
            pos = 1;
        } else if (!parse_quoted(logical, pos, name)) {
            return bad(line_no, "bad value name");
        } else if (!can_carry_name(name)) {
            // What the writer would leave out is refused here, so that no write loses it.
            return bad(line_no, "a value name this file cannot carry");
        }
        while (pos < logical.size() && logical[pos] == ' ') ++pos;
        if (pos >= logical.size() || logical[pos] != '=') return bad(line_no, "missing '='");
        ++pos;
        while (pos < logical.size() && logical[pos] == ' ') ++pos;
        std::string_view data = std::string_view(logical).substr(pos);
        Block& block = blocks.back();
        if (data == "-") {
            block.deleted_values.push_back(name);
            continue;
        }
        if (!data.empty() && data.front() == '"') {
            std::string text_value;
            size_t at = 0;
            if (!parse_quoted(data, at, text_value)) return bad(line_no, "unclosed text");
            block.values.push_back(RegValue::string(name, text_value));
            continue;
        }
        if (text::istarts_with_ascii(data, "dword:")) {
            std::string_view digits = data.substr(6);
            if (digits.empty() || digits.size() > 8) return bad(line_no, "bad dword");
            uint32_t v = 0;
            for (char c : digits) {
                int d = hex_digit(c);
                if (d < 0) return bad(line_no, "bad dword");
                v = v * 16 + static_cast<uint32_t>(d);
            }
            block.values.push_back(RegValue::dword_value(name, v));
            continue;
        }
        if (text::istarts_with_ascii(data, "hex")) {
            uint32_t type = static_cast<uint32_t>(RegType::Binary);
            size_t colon = data.find(':');
            if (colon == std::string_view::npos) return bad(line_no, "bad hex value");
            std::string_view spec = data.substr(3, colon - 3);
            if (!spec.empty()) {
                if (spec.size() < 3 || spec.front() != '(' || spec.back() != ')') return bad(line_no, "bad hex type");
                type = 0;
                for (char c : spec.substr(1, spec.size() - 2)) {
                    int d = hex_digit(c);
                    if (d < 0) return bad(line_no, "bad hex type");
                    type = type * 16 + static_cast<uint32_t>(d);
                }
            }
            std::string bytes;
            if (!parse_hex_bytes(data.substr(colon + 1), bytes)) return bad(line_no, "bad hex data");
            block.values.push_back(RegValue{name, static_cast<RegType>(type), std::move(bytes)});
            continue;
        }
        return bad(line_no, "unknown value type");
    }
    return blocks;
}

}  // namespace orvik::platform::regfile

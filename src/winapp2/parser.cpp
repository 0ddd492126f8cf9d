/*
 * Turns rule text into Rule records in a single pass over its lines. A header line opens a new
 * rule, and the key lines after it are lowered, stripped of their numbering and handed to
 * apply_key, which fills the rule opened last. The composite values go through their own readers,
 * which split on "|" and, for masks, on ";". Lines before the first header, comments and unknown
 * keys are passed over, so newer or damaged text still yields the rules that can be read.
 */
#include "winapp2/parser.h"

#include <cstdint>

namespace orvik::winapp2 {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Only text is folded, so upper_word has to be given in upper case already.
bool equals_upper(std::string_view text, std::string_view upper_word) {
    if (text.size() != upper_word.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (upper(text[i]) != upper_word[i]) return false;
    return true;
}

// Takes an optional "+" and then digits only. The limit is tested after each digit, so value is at
// most 0xFFFFFFFF before it is multiplied and the 64-bit sum cannot wrap.
std::optional<uint32_t> parse_u32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// "%Temp%|*.log; *.tmp|RECURSE" gives the path "%Temp%", the masks "*.log" and "*.tmp", and
// recurse set. Without any "|" the mask is "*", but "%Temp%|" leaves the mask list empty, which is
// a different rule.
FileKey read_filekey(std::string_view value) {
    FileKey key;
    size_t first = value.find('|');
    key.path = std::string(value.substr(0, first));
    if (first == std::string_view::npos) {
        key.masks.emplace_back("*");
        return key;
    }
    std::string_view rest = value.substr(first + 1);
    size_t second = rest.find('|');
    std::string_view masks = rest.substr(0, second);
    while (!masks.empty()) {
        size_t at = masks.find(';');
        std::string_view piece = trim_white_space(masks.substr(0, at));
        if (!piece.empty()) key.masks.emplace_back(piece);
        if (at == std::string_view::npos) break;
        masks.remove_prefix(at + 1);
    }
    if (second == std::string_view::npos) return key;
    std::string_view flags = rest.substr(second + 1);
    // Flags may come in any order and letter case, and unknown ones are ignored.
    for (;;) {
        size_t at = flags.find('|');
        std::string_view flag = trim_white_space(flags.substr(0, at));
        if (equals_upper(flag, "RECURSE")) key.recurse = true;
        else if (equals_upper(flag, "REMOVESELF")) key.removeself = true;
        else if (equals_upper(flag, "PRUNE")) key.prune = true;
        else if (equals_upper(flag, "OLDER24")) key.older = kOlder24;
        if (at == std::string_view::npos) break;
        flags.remove_prefix(at + 1);
    }
    return key;
}

std::optional<ExcludeKey> read_excludekey(std::string_view value) {
    // Pieces beyond the third are counted but not kept, so a surplus "|" neither overruns the
    // array nor rejects the key.
    std::string_view pieces[3];
    size_t count = 0;
    for (;;) {
        size_t at = value.find('|');
        if (count < 3) pieces[count] = value.substr(0, at);
        ++count;
        if (at == std::string_view::npos) break;
        value.remove_prefix(at + 1);
    }
    ExcludeKey out;
    if (equals_upper(pieces[0], "FILE") && count >= 3) {
        out.kind = ExcludeKey::Kind::File;
        out.dir = std::string(pieces[1]);
        out.file = std::string(pieces[2]);
    } else if (equals_upper(pieces[0], "PATH") && count >= 2) {
        out.kind = ExcludeKey::Kind::Path;
        out.dir = std::string(pieces[1]);
        // "PATH|dir" leaves mask unset, while "PATH|dir|" sets it to an empty string.
        if (count >= 3) out.mask = std::string(pieces[2]);
    } else if (equals_upper(pieces[0], "REG") && count >= 2) {
        out.kind = ExcludeKey::Kind::Reg;
        out.key = std::string(pieces[1]);
    } else {
        return std::nullopt;
    }
    return out;
}

// The length picks the case, so a new key belongs under the case for its own length. One longer
// than 13 characters also needs the buffer and the limit in parse_winapp2 raised.
void apply_key(Rule& rule, std::string_view key, std::string_view value) {
    // key is already lower case without its trailing digits
    switch (key.size()) {
    case 6:
        if (key == "detect") rule.detect.emplace_back(value);
        else if (key == "regkey") rule.regkeys.emplace_back(value);
        break;
    case 7:
        if (key == "filekey") rule.filekeys.push_back(read_filekey(value));
        else if (key == "section") rule.section = std::string(value);
        else if (key == "warning") rule.warning = true;
        else if (key == "default") {
            // Both flags are written each time, so the last Default line wins, and a value other
            // than the two words clears both.
            rule.default_false = equals_upper(value, "FALSE");
            rule.default_true = equals_upper(value, "TRUE");
        }
        break;
    case 10:
        if (key == "detectfile") rule.detectfile.emplace_back(value);
        else if (key == "excludekey") {
            if (auto exclude = read_excludekey(value)) rule.excludekeys.push_back(std::move(*exclude));
        } else if (key == "langsecref") rule.langsecref = parse_u32(value);
        break;
    case 13:
        if (key == "specialdetect") rule.specialdetect.emplace_back(value);
        break;
    default:
        break;
    }
}

}  // namespace

std::vector<Rule> parse_winapp2(std::string_view text) {
    std::vector<Rule> rules;
    Rule* open = nullptr;
    size_t pos = 0;
    // The bound includes the end of the text so that a last line without a newline is read; pos
    // then becomes size + 1 and the loop stops.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = trim_white_space(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == ';') continue;

        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            // A trailing " *" is a marker and not part of the name: "[Foo *]" becomes "Foo".
            // Repeated markers are all removed.
            std::string_view name = line.substr(1, line.size() - 2);
            while (name.size() >= 2 && name.substr(name.size() - 2) == " *") name.remove_suffix(2);
            rules.emplace_back();
            // Growing the vector can move its elements, so the pointer is taken anew after every
            // emplace_back. A repeated name still starts a rule of its own.
            open = &rules.back();
            open->name = std::string(trim_white_space(name));
            continue;
        }
        if (!open) continue;
        size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;

        // The numbering carries no meaning here: "FileKey12" and "FileKey" both become "filekey",
        // and entries keep the order of their lines.
        std::string_view raw_key = trim_white_space(line.substr(0, equals));
        while (!raw_key.empty() && is_digit(raw_key.back())) raw_key.remove_suffix(1);
        // This test also keeps the copy below within its 13 bytes, the length of "specialdetect".
        if (raw_key.size() > 13) continue;  // longer than every key we know
        char key_buffer[13];
        for (size_t i = 0; i < raw_key.size(); ++i) key_buffer[i] = lower(raw_key[i]);
        apply_key(*open, std::string_view(key_buffer, raw_key.size()), trim_white_space(line.substr(equals + 1)));
    }
    return rules;
}

}  // namespace orvik::winapp2

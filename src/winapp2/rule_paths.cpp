/*
 * Resolves the paths, masks and registry keys written in rules against the real machine. A rule
 * path first has its variables replaced, which can multiply it into several candidates; each
 * candidate is made absolute and then either tested for existence or walked folder by folder where
 * it holds wildcards. Masks and file names pass through the same lowering into code points, so
 * matching ignores case beyond ASCII and "?" counts characters and not bytes. Apart from a
 * per-thread scratch buffer no state outlives a call, so every expansion reflects the disk as it
 * is at that moment.
 */
#include "winapp2/rule_paths.h"

#include <unordered_set>

#include "util/text.h"
#include "util/winpath.h"
#include "winapp2/parser.h"

namespace orvik::winapp2 {
namespace {

using platform::KnownFolder;

// An empty variable counts as unset. Otherwise "%AppData%\Foo" would shrink to "\Foo", a different
// place.
std::optional<std::string> env_value(platform::Env& env, std::string_view name) {
    auto value = env.get(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

std::optional<std::string> known_folder_value(platform::Env& env, KnownFolder folder) {
    auto value = env.known_folder(folder);
    if (!value || value->empty()) return std::nullopt;
    return text::sanitize_utf8(*value);
}

// The fixed folder stands in when USERPROFILE is unset, so %UserProfile% and %LocalLowAppData%
// always have a value.
std::string home_folder(platform::Env& env) {
    auto home = env_value(env, "USERPROFILE");
    return home ? *home : std::string("C:\\Users\\Default");
}

// The values a %name% stands for: none, one, or the two program-files folders.
std::vector<std::string> resolve_variable(platform::Env& env, std::string_view name) {
    std::string key = text::ascii_lower(name);
    std::vector<std::string> values;
    auto one = [&](std::optional<std::string> value) {
        if (value) values.push_back(std::move(*value));
        return values;
    };
    if (key == "appdata") return one(env_value(env, "APPDATA"));
    if (key == "localappdata") return one(env_value(env, "LOCALAPPDATA"));
    if (key == "locallowappdata") return one(home_folder(env) + "\\AppData\\LocalLow");
    if (key == "userprofile") return one(home_folder(env));
    if (key == "commonappdata" || key == "programdata" || key == "allusersprofile")
        return one(env_value(env, "PROGRAMDATA"));
    if (key == "windir" || key == "systemroot") return one(env_value(env, "WINDIR"));
    if (key == "systemdrive" || key == "homedrive") return one(env_value(env, "SYSTEMDRIVE"));
    if (key == "tmp" || key == "temp") return one(env_value(env, "TEMP"));
    if (key == "public") return one(env_value(env, "PUBLIC"));
    if (key == "documents") return one(known_folder_value(env, KnownFolder::Documents));
    if (key == "pictures") return one(known_folder_value(env, KnownFolder::Pictures));
    if (key == "music") return one(known_folder_value(env, KnownFolder::Music));
    if (key == "video" || key == "videos") return one(known_folder_value(env, KnownFolder::Videos));
    if (key == "desktop") return one(known_folder_value(env, KnownFolder::Desktop));
    if (key == "programfiles" || key == "commonprogramfiles") {
        bool common = key == "commonprogramfiles";
        // The W6432 variables name the native folder even inside a 32-bit process, so they are
        // asked first. The native folder thus comes before the x86 one, and append_distinct leaves
        // a single entry where both are the same.
        auto native = env_value(env, common ? "CommonProgramW6432" : "ProgramW6432");
        if (!native) native = env_value(env, common ? "CommonProgramFiles" : "ProgramFiles");
        append_distinct(values, native, env_value(env, common ? "CommonProgramFiles(x86)" : "ProgramFiles(x86)"));
        return values;
    }
    // Other names are looked up in the environment as the rule spells them.
    return one(env_value(env, name));
}

bool has_wildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

// The absolute form of a candidate as Windows reads it: backslashes, "." and ".." resolved
// (never above the drive root or the share), a bare drive as its root. Empty when the candidate is relative,
// which Windows would resolve against a current folder.
std::string absolute_form(std::string_view candidate) {
    bool unc = candidate.size() >= 2 && winpath::is_separator(candidate[0]) && winpath::is_separator(candidate[1]);
    std::string_view drive = winpath::drive_of(candidate);
    // "C:foo" is refused along with plain relative paths, because it depends on the current folder
    // of drive C.
    if (!unc && (drive.empty() || (candidate.size() > 2 && !winpath::is_separator(candidate[2])))) return {};
    auto parts = winpath::components(candidate);
    size_t floor = unc ? 2 : 1;  // the drive, or \\server\share
    if (parts.size() < floor) return {};
    // The root parts are placed first and the ".." step below never removes them: "C:\A\..\..\B"
    // drops A, ignores the second "..", and ends as "C:\B".
    std::vector<std::string_view> kept(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(floor));
    for (size_t i = floor; i < parts.size(); ++i) {
        // Windows ignores trailing dots and spaces of a name ("Windows. " opens Windows); a
        // wildcard segment keeps them, they are part of its mask.
        if (parts[i] != "." && parts[i] != ".." && !has_wildcard(parts[i])) {
            while (!parts[i].empty() && (parts[i].back() == '.' || parts[i].back() == ' ')) parts[i].remove_suffix(1);
            // A segment made only of dots and spaces, such as "...", is left with nothing and
            // drops out of the path.
            if (parts[i].empty()) continue;
        }
        if (parts[i] == ".") continue;
        if (parts[i] == "..") {
            if (kept.size() > floor) kept.pop_back();
            continue;
        }
        kept.push_back(parts[i]);
    }
    std::string out = unc ? "\\\\" : "";
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out.push_back('\\');
        out.append(kept[i]);
    }
    // "C:" alone would mean the current folder on that drive, so the backslash is needed to name
    // the root.
    if (!unc && kept.size() == 1) out.push_back('\\');
    return out;
}

// Exists, following links.
bool path_exists(platform::FileSystem& fs, const std::string& path) {
    // A failed stat counts as absent, whatever the cause. For a link the target must exist too, so
    // a dangling link is reported as missing.
    auto st = fs.stat(path);
    if (!st.ok()) return false;
    if (!st->is_link()) return true;
    auto target = fs.final_path(path);
    return target.ok() && fs.stat(*target).ok();
}

// Decodes UTF-8 and appends lower-case code points. Malformed input does not stop it: a byte that
// starts no valid sequence becomes one U+FFFD and decoding resumes at the next byte, so broken
// names can still be compared.
void append_utf8_lower(std::u32string& out, std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back((c >= 'A' && c <= 'Z') ? c + 32 : c);
            ++i;
            continue;
        }
        size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        char32_t cp = 0xFFFD;
        if (length > 1 && c <= 0xF4 && i + length <= text.size()) {
            // The shift leaves just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for
            // lengths 2, 3 and 4. For C3 89 that is 3, then 3 * 64 + 9 = 0xC9.
            char32_t value = c & (0x3F >> (length - 1));
            bool valid = true;
            for (size_t k = 1; k < length; ++k) {
                unsigned char next = static_cast<unsigned char>(text[i + k]);
                if ((next & 0xC0) != 0x80) { valid = false; break; }
                value = (value << 6) | (next & 0x3F);
            }
            // The smallest code point each length may encode, indexed by length. It refuses
            // overlong forms: C0 80 decodes to 0, below 0x80, and is replaced.
            static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            if (valid && value >= kMin[length] && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
                cp = value;
                i += length;
            } else {
                ++i;
            }
        } else {
            ++i;
        }
        if (cp == 0x130) {  // full lower case: "i" and a combining dot above
            out.push_back(U'i');
            out.push_back(0x307);
        } else {
            out.push_back(text::lower_code_point(cp));
        }
    }
}

}  // namespace

void append_distinct(std::vector<std::string>& list, const std::optional<std::string>& first,
                     const std::optional<std::string>& second) {
    // The list is searched again for the second value, so two equal arguments add only one entry.
    for (const auto* value : {&first, &second}) {
        if (!*value) continue;
        bool present = false;
        for (const auto& existing : list)
            if (text::iequals_ascii(existing, **value)) present = true;
        if (!present) list.push_back(**value);
    }
}

// With both program folders set, "%ProgramFiles%\Foo" becomes two candidates, and the result holds
// those that exist. An empty result therefore means that nothing was found, whether a variable, a
// folder or the file itself is absent.
std::vector<std::string> expand_rule_path(platform::Env& env, platform::FileSystem& fs, std::string_view path) {
    // Variables: every combination of the values they stand for.
    std::vector<std::string> candidates{std::string()};
    std::string_view rest = path;
    for (;;) {
        // A "%" without a partner ends the search and stays in the path as an ordinary character.
        size_t open = rest.find('%');
        if (open == std::string_view::npos) break;
        size_t close = rest.find('%', open + 1);
        if (close == std::string_view::npos) break;
        std::string_view literal = rest.substr(0, open);
        auto values = resolve_variable(env, rest.substr(open + 1, close - open - 1));
        // One variable without a value voids the whole path, since leaving a gap would point the
        // rule at some other folder.
        if (values.empty()) return {};
        std::vector<std::string> next;
        // Each variable multiplies the list: two variables with two values each give four
        // candidates.
        next.reserve(candidates.size() * values.size());
        for (const auto& candidate : candidates)
            for (const auto& value : values) {
                std::string combined = candidate;
                combined.append(literal);
                combined.append(value);
                next.push_back(std::move(combined));
            }
        candidates = std::move(next);
        rest = rest.substr(close + 1);
    }
    for (auto& candidate : candidates) candidate.append(rest);

    // Paths: the existing ones, wildcard segments matched against folder listings.
    std::vector<std::string> result;
    // Different candidates can lead to the same file, for example when two variables hold the same
    // folder, so results are filtered across all of them.
    std::unordered_set<std::string> seen;
    auto add = [&](std::string found) {
        if (seen.insert(found).second) result.push_back(std::move(found));
    };
    for (const auto& raw : candidates) {
        // Trimming comes after the expansion because the values can bring in spaces or a closing
        // backslash of their own.
        std::string_view trimmed = trim_white_space(raw);
        while (!trimmed.empty() && trimmed.back() == '\\') trimmed.remove_suffix(1);
        std::string candidate = absolute_form(trimmed);
        if (candidate.empty()) continue;
        if (!has_wildcard(candidate)) {
            if (path_exists(fs, candidate)) add(std::move(candidate));
            continue;
        }
        auto segments = winpath::components(candidate);
        // The walk below starts from a drive root, so a wildcard path on a network share gives
        // nothing. Shares work only in paths without wildcards, handled above.
        if (segments.empty() || segments.front().empty() || segments.front().back() != ':') continue;
        std::vector<std::string> current{std::string(segments.front()) + "\\"};
        // Plain segments between wildcards are joined and tested once: a path exists only
        // when every folder on its way does, so one metadata read stands for all of them.
        std::string plain;
        auto flush_plain = [&] {
            if (plain.empty()) return;
            std::vector<std::string> next;
            for (const auto& folder : current) {
                std::string joined = winpath::join(folder, plain);
                if (path_exists(fs, joined)) next.push_back(std::move(joined));
            }
            current = std::move(next);
            plain.clear();
        };
        // For "C:\A\B\*\D", "A\B" is collected and tested once, its folder is listed for "*", and
        // "D" is then tested under each match by the last flush. The walk stops as soon as no
        // folder is left.
        for (size_t i = 1; i < segments.size() && !current.empty(); ++i) {
            std::string_view segment = segments[i];
            if (!has_wildcard(segment)) {
                if (!plain.empty()) plain.push_back('\\');
                plain.append(segment);
                continue;
            }
            // The pending plain segments have to be joined first; until then current still names
            // the folders above them, and the wrong level would be listed.
            flush_plain();
            CompiledMask mask = compile_mask(segment);
            std::vector<std::string> next;
            for (const auto& folder : current) {
                // A listing that fails, as for a folder that denies access, drops only its own
                // branch.
                auto entries = fs.list(folder);
                if (!entries.ok()) continue;
                for (const auto& entry : *entries)
                    if (mask_matches(mask, entry.name)) next.push_back(winpath::join(folder, entry.name));
            }
            current = std::move(next);
        }
        // Tests the plain segments after the last wildcard. When the wildcard came last there are
        // none, and the matches stand as listed.
        if (!current.empty()) flush_plain();
        for (auto& found : current) add(std::move(found));
    }
    return result;
}

std::u32string lower_name(std::string_view name) {
    std::u32string out;
    // The byte count is room enough, because no sequence yields more code points than it has
    // bytes.
    out.reserve(name.size());
    append_utf8_lower(out, name);
    return out;
}

// "a**b" becomes "a*b" and "***" becomes "*", which then sets matches_all. "*.*" gets no such
// treatment and needs a real dot in the name. An empty mask matches only an empty name.
CompiledMask compile_mask(std::string_view mask) {
    std::u32string lowered = lower_name(mask);
    CompiledMask compiled;
    compiled.pattern.reserve(lowered.size());
    for (char32_t c : lowered)
        if (!(c == U'*' && !compiled.pattern.empty() && compiled.pattern.back() == U'*')) compiled.pattern.push_back(c);
    compiled.matches_all = compiled.pattern == U"*";
    return compiled;
}

// Expects a name already lowered by lower_name. On a mismatch it returns to the latest "*" and
// lets it take one more character: "*ab" against "aab" fails at the second "a", restarts there and
// matches. Going back to an earlier "*" is never needed, so there is no recursion.
bool mask_matches_lowered(const CompiledMask& mask, std::u32string_view name) {
    if (mask.matches_all) return true;
    const std::u32string& p = mask.pattern;
    size_t pi = 0, ni = 0;
    size_t star = std::u32string::npos, star_name = 0;
    while (ni < name.size()) {
        if (pi < p.size() && p[pi] == U'*') {
            star = pi++;
            star_name = ni;
        } else if (pi < p.size() && (p[pi] == U'?' || p[pi] == name[ni])) {
            ++pi;
            ++ni;
        } else if (star != std::u32string::npos) {
            pi = star + 1;
            ni = ++star_name;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == U'*') ++pi;
    // Pattern left over means that the name was too short, as with "a?" against "a".
    return pi == p.size();
}

bool mask_matches(const CompiledMask& mask, std::string_view name) {
    if (mask.matches_all) return true;
    // Each thread has its own buffer, so workers can match in parallel, and it keeps its capacity
    // from name to name.
    thread_local std::u32string buffer;
    buffer.clear();
    append_utf8_lower(buffer, name);
    return mask_matches_lowered(mask, buffer);
}

// "HKLM\Software\X\" gives LocalMachine and "Software\X"; "HKCU" alone gives an empty subkey. A
// leading backslash leaves the root empty and is refused. A "|" is not special here, so a value
// name has to be cut off before the call.
std::optional<RegistryPath> split_registry_path(std::string_view key) {
    size_t slash = key.find('\\');
    std::string_view root = key.substr(0, slash);
    std::string_view rest = slash == std::string_view::npos ? std::string_view() : key.substr(slash + 1);
    if (root.empty()) return std::nullopt;
    std::string upper = text::ascii_upper(root);
    RegistryPath out{platform::RegRoot::CurrentUser, {}};
    if (upper == "HKCU" || upper == "HKEY_CURRENT_USER") out.root = platform::RegRoot::CurrentUser;
    else if (upper == "HKLM" || upper == "HKEY_LOCAL_MACHINE") out.root = platform::RegRoot::LocalMachine;
    else if (upper == "HKCR" || upper == "HKEY_CLASSES_ROOT") out.root = platform::RegRoot::ClassesRoot;
    else if (upper == "HKU" || upper == "HKEY_USERS") out.root = platform::RegRoot::Users;
    else return std::nullopt;
    while (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
    out.subkey = std::string(rest);
    return out;
}

}  // namespace orvik::winapp2

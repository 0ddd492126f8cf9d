#include "speedtest/header_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace orvik::speedtest {
namespace {

bool visible_text(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return (byte >= 0x20 && byte <= 0x7E) || byte == '\t';
    });
}

std::string_view trim_space(std::string_view text) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// A decimal floating-point number filling the whole text ("12.5", "-4", "1e3", "inf").
std::optional<double> read_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string copy(text);
    char* end = nullptr;
    double value = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    // Hexadecimal forms are not decimal numbers.
    if (copy.find_first_of("xX") != std::string::npos) return std::nullopt;
    return value;
}

}  // namespace

double server_timing_duration(std::optional<std::string_view> header) {
    if (!header || !visible_text(*header)) return 0;
    double duration = 0;
    std::string_view rest = *header;
    while (true) {
        size_t comma = rest.find(',');
        std::string_view entry = rest.substr(0, comma);
        std::string_view pieces = entry;
        while (true) {
            size_t semicolon = pieces.find(';');
            std::string_view piece = trim_space(pieces.substr(0, semicolon));
            if (piece.rfind("dur=", 0) == 0) {
                auto number = read_number(trim_space(piece.substr(4)));
                if (number && !std::isnan(*number)) duration = std::max(duration, *number);
                break;
            }
            if (semicolon == std::string_view::npos) break;
            pieces.remove_prefix(semicolon + 1);
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return duration;
}

std::string cf_ray_server_id(std::optional<std::string_view> header) {
    if (!header || !visible_text(*header)) return {};
    size_t dash = header->rfind('-');
    if (dash == std::string_view::npos) return {};
    return std::string(header->substr(dash + 1));
}

}  // namespace orvik::speedtest

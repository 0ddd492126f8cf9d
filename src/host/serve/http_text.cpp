#include "host/serve/http_text.h"

#include <iterator>

#include "util/text.h"

namespace orvik::host::serve {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

Target parse_target(std::string_view target) {
    Target out;
    size_t question = target.find('?');
    out.path = percent_decode(target.substr(0, question));
    if (question != std::string_view::npos) {
        for (auto pair : text::split(target.substr(question + 1), '&')) {
            size_t equals = pair.find('=');
            std::string key = percent_decode(pair.substr(0, equals));
            std::string value = equals == std::string_view::npos ? std::string() : percent_decode(pair.substr(equals + 1));
            out.query.emplace(std::move(key), std::move(value));
        }
    }
    return out;
}

std::string single_field(const boost::beast::http::fields& fields, std::string_view name) {
    auto [first, last] = fields.equal_range(boost::beast::string_view(name.data(), name.size()));
    if (first == last || std::next(first) != last) return {};
    return std::string(first->value());
}

bool same_secret(std::string_view given, std::string_view expected) {
    if (given.size() != expected.size() || expected.empty()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

std::string cookie_value(const std::string& cookies, std::string_view name) {
    for (auto part : text::split(cookies, ';')) {
        part = text::trim(part);
        if (part.size() > name.size() && part.substr(0, name.size()) == name && part[name.size()] == '=')
            return std::string(part.substr(name.size() + 1));
    }
    return {};
}

bool accepts_brotli(const std::string& accept_encoding) {
    for (auto item : text::split(accept_encoding, ',')) {
        auto fields = text::split(item, ';');
        if (text::ascii_lower(text::trim(fields[0])) != "br") continue;
        for (size_t i = 1; i < fields.size(); ++i) {
            std::string parameter = text::ascii_lower(text::trim(fields[i]));
            if (parameter == "q=0" || parameter == "q=0.0" || parameter == "q=0.00" || parameter == "q=0.000")
                return false;
        }
        return true;
    }
    return false;
}

std::string event_message(std::string_view event, std::string_view payload) {
    std::string message = "event: " + std::string(event) + "\n";
    for (auto line : text::split(payload, '\n')) message += "data: " + std::string(line) + "\n";
    message += "\n";
    return message;
}

}  // namespace orvik::host::serve

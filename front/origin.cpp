#include "front/origin.hpp"

#include "util/ascii.hpp"
#include "util/hex.hpp"

#include <algorithm>

namespace morva::front {

namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// "" or ":" followed by digits only.
bool validOptionalPort(std::string_view port) {
    if (port.empty()) {
        return true;
    }
    if (port.front() != ':') {
        return false;
    }
    return std::all_of(port.begin() + 1, port.end(), util::isAsciiDigit);
}

// Characters that may stand in a host as they are: letters, digits, the unreserved marks,
// the sub-delimiters, the port colon, IPv6 brackets, and a few that browsers pass through.
bool allowedInHost(char c) {
    if (isAlpha(c) || util::isAsciiDigit(c)) {
        return true;
    }
    switch (c) {
        case '-':
        case '.':
        case '_':
        case '~':
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
        case ':':
        case '[':
        case ']':
        case '<':
        case '>':
        case '"':
            return true;
        default:
            return false;
    }
}

bool allowedInUserinfo(char c) {
    if (isAlpha(c) || util::isAsciiDigit(c)) {
        return true;
    }
    return std::string_view("-._:~!$&'()*+,;=%@").find(c) != std::string_view::npos;
}

// Decodes percent-escapes of a host; an escape may only stand for a byte outside ASCII
// (or be "%25", the escaped percent of an IPv6 zone).
std::optional<std::string> decodeHost(std::string_view host) {
    std::string out;
    for (std::size_t i = 0; i < host.size(); ++i) {
        char c = host[i];
        if (c == '%') {
            if (i + 2 >= host.size()) {
                return std::nullopt;
            }
            int hi = util::hexValue(host[i + 1]);
            int lo = util::hexValue(host[i + 2]);
            if (hi < 0 || lo < 0) {
                return std::nullopt;
            }
            if (hi < 8 && host.substr(i, 3) != "%25") {
                return std::nullopt;
            }
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x80 && !allowedInHost(c)) {
            return std::nullopt;
        }
        out.push_back(c);
    }
    return out;
}

std::optional<std::string> parseHost(std::string_view host) {
    if (!host.empty() && host.front() == '[') {
        auto close = host.rfind(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        if (!validOptionalPort(host.substr(close + 1))) {
            return std::nullopt;
        }
    } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
        if (!validOptionalPort(host.substr(colon))) {
            return std::nullopt;
        }
    }
    return decodeHost(host);
}

bool validEscapes(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            if (i + 2 >= s.size() || util::hexValue(s[i + 1]) < 0 || util::hexValue(s[i + 2]) < 0) {
                return false;
            }
            i += 2;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> originHost(std::string_view origin) {
    for (char c : origin) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f) {
            return std::nullopt;
        }
    }
    // The fragment goes first; its escapes must still be well formed.
    std::string_view rest = origin;
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        if (!validEscapes(rest.substr(hash + 1))) {
            return std::nullopt;
        }
        rest = rest.substr(0, hash);
    }

    // A scheme is a letter, then letters, digits, "+", "-" or "."; a colon ends it.
    bool hasScheme = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (isAlpha(c)) {
            continue;
        }
        if (util::isAsciiDigit(c) || c == '+' || c == '-' || c == '.') {
            if (i == 0) {
                break;
            }
            continue;
        }
        if (c == ':') {
            if (i == 0) {
                return std::nullopt;  // missing scheme
            }
            hasScheme = true;
            rest = rest.substr(i + 1);
        }
        break;
    }

    if (auto query = rest.find('?'); query != std::string_view::npos) {
        rest = rest.substr(0, query);
    }

    bool authority = rest.substr(0, 2) == "//" && (hasScheme || rest.substr(0, 3) != "///");
    if (!authority) {
        if (hasScheme && rest.substr(0, 1) != "/") {
            return std::string();  // opaque, as in "mailto:x": taken as it is
        }
        if (!hasScheme) {
            // A relative reference: its first segment cannot hold a colon.
            auto segment = rest.substr(0, rest.find('/'));
            if (segment.find(':') != std::string_view::npos) {
                return std::nullopt;
            }
        }
        if (!validEscapes(rest)) {
            return std::nullopt;
        }
        return std::string();
    }

    rest = rest.substr(2);
    auto pathStart = std::min(rest.find('/'), rest.size());
    std::string_view hostPart = rest.substr(0, pathStart);
    if (!validEscapes(rest.substr(pathStart))) {
        return std::nullopt;
    }
    if (auto at = hostPart.rfind('@'); at != std::string_view::npos) {
        auto userinfo = hostPart.substr(0, at);
        if (!std::all_of(userinfo.begin(), userinfo.end(), allowedInUserinfo)) {
            return std::nullopt;
        }
        hostPart = hostPart.substr(at + 1);
    }
    return parseHost(hostPart);
}

bool sameOrigin(std::optional<std::string_view> origin, std::string_view host) {
    if (!origin) {
        return true;
    }
    auto parsed = originHost(*origin);
    return parsed && util::equalsIgnoringAsciiCase(*parsed, host);
}

}  // namespace morva::front

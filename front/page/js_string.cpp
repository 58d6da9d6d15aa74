#include "front/page/js_string.hpp"

#include "util/hex.hpp"

#include <cstdint>

namespace morva::front::page {

namespace {

bool passesAsIs(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    // Enough for host names, IPv6 literals and ports; none of these can start markup
    // ("<"), end the string (quotes, "\", line breaks) or begin an escape.
    switch (c) {
        case '.':
        case ':':
        case '-':
        case '_':
        case '/':
        case '[':
        case ']':
        case '@':
        case '%':
        case '~':
        case '!':
        case '$':
        case '(':
        case ')':
        case '*':
        case ',':
        case ';':
            return true;
        default:
            return false;
    }
}

void appendUnit(std::string& out, std::uint32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += util::hexDigit(unit >> shift);
    }
}

void appendCodePoint(std::string& out, std::uint32_t cp) {
    if (cp < 0x10000) {
        appendUnit(out, cp);
        return;
    }
    cp -= 0x10000;
    appendUnit(out, 0xD800 + (cp >> 10));
    appendUnit(out, 0xDC00 + (cp & 0x3FF));
}

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when the bytes there do
// not form a valid sequence (overlong forms, surrogates and values past U+10FFFF included).
std::size_t decodeUtf8(std::string_view text, std::size_t i, std::uint32_t& cp) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - i < length) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

std::string escapeJsString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (passesAsIs(c)) {
                out += static_cast<char>(c);
            } else {
                appendUnit(out, c);
            }
            ++i;
            continue;
        }
        std::uint32_t cp = 0;
        const std::size_t length = decodeUtf8(text, i, cp);
        if (length == 0) {
            appendUnit(out, 0xFFFD);
            ++i;
            continue;
        }
        appendCodePoint(out, cp);
        i += length;
    }
    return out;
}

}  // namespace morva::front::page

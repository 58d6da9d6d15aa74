#include "bridge/records/lone_surrogates.hpp"

namespace morva::records {

namespace {

// The value of the four hex digits after "\u" at text[i], or -1.
long escapeValue(std::string_view text, std::size_t i) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') {
        return -1;
    }
    long value = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        char c = text[k];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return -1;
        }
        value = value * 16 + digit;
    }
    return value;
}

}  // namespace

std::string replaceLoneSurrogates(std::string_view text) {
    std::string out(text);
    bool inString = false;
    std::size_t i = 0;
    while (i < out.size()) {
        char c = out[i];
        if (!inString) {
            inString = c == '"';
            ++i;
            continue;
        }
        if (c == '"') {
            inString = false;
            ++i;
            continue;
        }
        if (c != '\\') {
            ++i;
            continue;
        }
        long u1 = escapeValue(out, i);
        if (u1 < 0xD800 || u1 > 0xDFFF) {
            i += 2;  // any other escape, including a malformed one
            continue;
        }
        if (u1 <= 0xDBFF) {
            long u2 = escapeValue(out, i + 6);
            if (u2 >= 0xDC00 && u2 <= 0xDFFF) {
                i += 12;  // a proper pair
                continue;
            }
        }
        out.replace(i, 6, "\\ufffd");
        i += 6;
    }
    return out;
}

}  // namespace morva::records

#include "bridge/records/utf8.hpp"

namespace morva::records {

std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b0 = at(i);
    if (b0 < 0x80) {
        return 1;
    }
    std::size_t left = text.size() - i;
    auto cont = [&](std::size_t k) { return (at(i + k) & 0xC0) == 0x80; };
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        return left >= 2 && cont(1) ? 2 : 0;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (left < 3 || !cont(1) || !cont(2)) {
            return 0;
        }
        unsigned char b1 = at(i + 1);
        if (b0 == 0xE0 && b1 < 0xA0) {
            return 0;  // overlong
        }
        if (b0 == 0xED && b1 > 0x9F) {
            return 0;  // surrogate
        }
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (left < 4 || !cont(1) || !cont(2) || !cont(3)) {
            return 0;
        }
        unsigned char b1 = at(i + 1);
        if (b0 == 0xF0 && b1 < 0x90) {
            return 0;  // overlong
        }
        if (b0 == 0xF4 && b1 > 0x8F) {
            return 0;  // past U+10FFFF
        }
        return 4;
    }
    return 0;
}

void appendValidUtf8(std::string& out, std::string_view text) {
    std::size_t runStart = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t n = utf8SequenceLength(text, i);
        if (n != 0) {
            i += n;
            continue;
        }
        out.append(text.substr(runStart, i - runStart));
        out.append("\xEF\xBF\xBD");
        ++i;
        runStart = i;
    }
    out.append(text.substr(runStart));
}

}  // namespace morva::records

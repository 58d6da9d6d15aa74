#pragma once
// Hexadecimal digits both ways, lowercase when written.

#include <string>

namespace morva::util {

// The lowercase digit of the low four bits of value.
inline char hexDigit(unsigned value) {
    return "0123456789abcdef"[value & 0x0f];
}

// Two lowercase digits.
inline void appendHexPair(std::string& out, unsigned char byte) {
    out.push_back(hexDigit(byte >> 4));
    out.push_back(hexDigit(byte));
}

// 0..15 for a hexadecimal digit of either case, else -1.
inline int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace morva::util

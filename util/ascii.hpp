#pragma once
// ASCII letters and digits, whatever the locale says.

#include <algorithm>
#include <string_view>

namespace morva::util {

inline bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

inline char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

}  // namespace morva::util

/*
 * Converts text between UTF-8 and UTF-16 through the Windows conversion calls, with lengths passed
 * explicitly, so the input needs no terminating zero. Empty input returns early because those
 * calls reject a length of zero.
 */
#include "platform/win/wide_text.hpp"

#include <windows.h>

namespace morva::platform::win {

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf8.size());
    // One call is enough: a two-byte character gives one unit, a four-byte one a surrogate pair.
    std::wstring wide(utf8.size(), L'\0');
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), size);
    wide.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return wide;
}

}  // namespace morva::platform::win

namespace morva::platform::win {

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf16.size());
    // One unit can need three bytes, so this first call only measures.
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, text.data(), n, nullptr, nullptr);
    return text;
}

}  // namespace morva::platform::win

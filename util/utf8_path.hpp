#pragma once
// File names as UTF-8 text and back. A path made from a plain std::string is read in the
// system's narrow encoding, which on Windows is the ANSI code page: a UTF-8 name such as
// "мост.log" would come out as mojibake. The char8_t forms say the encoding.

#include <filesystem>
#include <string>
#include <string_view>

namespace morva::util {

inline std::filesystem::path pathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace morva::util

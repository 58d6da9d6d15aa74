#pragma once
// UTF-8 to UTF-16 for the wide Windows calls, and back.

#include <string>
#include <string_view>

namespace morva::platform::win {

// Invalid UTF-8 becomes U+FFFD; the result is never longer than the input.
std::wstring widen(std::string_view utf8);

// UTF-16 (an unpaired surrogate becomes U+FFFD) to UTF-8.
std::string narrow(std::wstring_view utf16);

}  // namespace morva::platform::win

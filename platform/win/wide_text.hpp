#pragma once
// UTF-8 to UTF-16 for the wide Windows calls.

#include <string>
#include <string_view>

namespace morva::platform::win {

// Invalid UTF-8 becomes U+FFFD; the result is never longer than the input.
std::wstring widen(std::string_view utf8);

}  // namespace morva::platform::win

#pragma once
// Escaping for text placed between the quotes of a JavaScript string literal that sits
// inside an HTML script element.

#include <string>
#include <string_view>

namespace morva::front::page {

// The text as the body of a JavaScript string literal (either quote), in plain ASCII:
// letters, digits and a few harmless punctuation marks stay, every other character becomes
// \uXXXX (outside the BMP, a surrogate pair). So no quote, backslash, line terminator
// (U+2028 and U+2029 included) or "<" can end the string or the script element, whatever
// the input. Every byte that does not start a valid UTF-8 sequence becomes U+FFFD.
std::string escapeJsString(std::string_view text);

}  // namespace morva::front::page

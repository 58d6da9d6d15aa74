#pragma once
// UTF-8 validity as both the encoder and the reader see it.

#include <cstddef>
#include <string>
#include <string_view>

namespace morva::records {

// Length of the valid UTF-8 sequence starting at text[i], or 0 when the byte there does not
// start one (overlong forms, surrogates and values past U+10FFFF are invalid). ASCII is 1.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i);

// Appends text with every byte that is not part of a valid sequence replaced by U+FFFD, one
// replacement per byte.
void appendValidUtf8(std::string& out, std::string_view text);

}  // namespace morva::records

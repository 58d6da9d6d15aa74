#pragma once
// Boost.JSON rejects a \u escape of a UTF-16 surrogate that has no partner; we read it as
// U+FFFD instead, as we do with invalid UTF-8.

#include <string>
#include <string_view>

namespace morva::records {

// The text with every unpaired surrogate escape inside a string replaced by \ufffd (same
// length, so offsets stay as they were).
std::string replaceLoneSurrogates(std::string_view text);

}  // namespace morva::records

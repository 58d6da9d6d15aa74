#pragma once
// What makes a key file's text an access key; shared by the bridge and the installer's helper
// that writes the file.

#include <cstddef>
#include <string>
#include <string_view>

namespace morva::front {

// Shorter keys are refused: a key is guessed one try per second at best (see KeyThrottle).
inline constexpr std::size_t shortestKey = 16;

struct KeyRead {
    std::string key;      // when problem is empty
    std::string problem;  // a sentence naming what is wrong, without the key
};

// One line (white space around it ignored) of at least 16 visible ASCII characters.
KeyRead keyFromText(std::string_view text);

}  // namespace morva::front

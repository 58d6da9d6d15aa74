/*
 * Turns the raw text of a key file into either a key or a sentence saying why it is none.
 */
#include "front/key_text.hpp"

#include <algorithm>

namespace morva::front {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

KeyRead keyFromText(std::string_view text) {
    const std::string_view key = trimmed(text);
    // Tested first, because the next test would also reject a line break, with a vaguer message.
    if (key.find_first_of("\r\n") != std::string_view::npos) {
        return {{}, "holds more than one line; the key is one line"};
    }
    // Bytes from 0x80 up fail whether char is signed or not. Empty text passes here and fails on
    // length.
    if (!std::all_of(key.begin(), key.end(), [](char c) { return c > 0x20 && c < 0x7f; })) {
        return {{}, "the key may hold only visible ASCII characters, no blanks"};
    }
    if (key.size() < shortestKey) {
        return {{}, "the key is shorter than " + std::to_string(shortestKey) + " characters"};
    }
    return {std::string(key), {}};
}

}  // namespace morva::front

#pragma once
// One output line per traced message: plain text for people, JSON Lines for tools.

#include "trace/direction.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace morva::trace {

enum class OutputForm { text, jsonLines };

struct LineOptions {
    OutputForm form = OutputForm::text;
    bool raw = false;       // the bytes in hexadecimal instead of the text
    bool showFile = false;  // several inputs: say which one each line comes from
};

// A message as it is shown; card data already masked where it is to be.
struct ShownMessage {
    std::string_view file;
    std::string_view time;
    Direction direction = Direction::unknown;
    std::string_view bytes;
    std::size_t zerosBefore = 0;  // for the hexadecimal form: the record's 0x00 bytes
    std::size_t zerosAfter = 0;
    bool complete = true;  // its record was read to the end
};

// The line, with its line feed.
std::string formatLine(const ShownMessage& message, const LineOptions& options);

// The message for a person: control bytes as \xNN, and in text that is not JSON also
// backslashes doubled and bytes that are not UTF-8 as \xNN, so every byte can be told.
std::string escapedText(std::string_view bytes);

// "7b 22 ..." with the zeros in front and behind.
std::string hexBytes(std::string_view bytes, std::size_t zerosBefore, std::size_t zerosAfter);

}  // namespace morva::trace

#pragma once
// The command line of morva-json-usb: nothing (search), or "-p"/"-P" and a port number.

#include <string>
#include <string_view>
#include <vector>

namespace morva::link::serial {

inline constexpr std::string_view usageError =
    "Неверные параметры командной строки\nUsage: -p [COM port number]";
inline constexpr std::string_view notIntError =
    "Неверные параметры командной строки\nЗначение [COM port number] не является INT.";

struct ComPortChoice {
    enum class Kind { search, given, bad };
    Kind kind = Kind::bad;
    // Kind::given: "COM" and the value exactly as typed ("03" gives "COM03").
    std::string portName;
    // Kind::bad: the fatal line.
    std::string_view fatalText;
};

// words: the arguments after the program's name.
ComPortChoice readComPortWords(const std::vector<std::string>& words);

// A decimal whole number with an optional sign that fits a signed 32-bit integer.
bool isWholeInt32(std::string_view text);

}  // namespace morva::link::serial

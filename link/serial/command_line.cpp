#include "link/serial/command_line.hpp"

#include <cstdint>

namespace morva::link::serial {

bool isWholeInt32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    // Leading zeros are allowed, so count the value, not the digits.
    const std::int64_t limit = negative ? std::int64_t{2147483648} : std::int64_t{2147483647};
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
        if (value > limit) {
            return false;
        }
    }
    return true;
}

ComPortChoice readComPortWords(const std::vector<std::string>& words) {
    ComPortChoice choice;
    if (words.empty()) {
        choice.kind = ComPortChoice::Kind::search;
        return choice;
    }
    if (words.size() != 2 || (words[0] != "-p" && words[0] != "-P")) {
        choice.fatalText = usageError;
        return choice;
    }
    if (!isWholeInt32(words[1])) {
        choice.fatalText = notIntError;
        return choice;
    }
    choice.kind = ComPortChoice::Kind::given;
    choice.portName = "COM" + words[1];
    return choice;
}

}  // namespace morva::link::serial

/*
 * Recognises and strips the timestamp prefix of log lines by comparing them, character by
 * character, with one pattern whose length is also the place to cut.
 */
#include "tests/support/log_lines.hpp"

#include <sstream>

namespace testsupport {

namespace {

// A 'd' stands for any digit and other characters for themselves. Only the shape is checked, so
// "9999/99/99 99:99:99 " passes too.
constexpr std::string_view prefixShape = "dddd/dd/dd dd:dd:dd ";

}  // namespace

bool hasLogPrefix(std::string_view line) {
    if (line.size() < prefixShape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefixShape.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (prefixShape[i] == 'd' ? !digit : line[i] != prefixShape[i]) {
            return false;
        }
    }
    return true;
}

std::string withoutLogPrefix(const std::string& line) {
    return hasLogPrefix(line) ? line.substr(prefixShape.size()) : line;
}

bool isLogLine(std::string_view line, std::string_view text) {
    return hasLogPrefix(line) && line.substr(prefixShape.size()) == text;
}

std::vector<std::string> logMessages(const std::string& captured) {
    std::vector<std::string> lines;
    std::istringstream in(captured);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(hasLogPrefix(line) ? line.substr(prefixShape.size())
                                           : "BAD PREFIX: " + line);
    }
    // getline returns a last piece with or without its line feed, so this has to be read off the
    // capture itself. The marker follows that piece as an extra entry.
    if (!captured.empty() && captured.back() != '\n') {
        lines.push_back("UNTERMINATED LINE");
    }
    return lines;
}

}  // namespace testsupport

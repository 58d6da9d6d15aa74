#include "util/console_error.hpp"

#include <cstdio>
#include <string>

namespace morva::util {

bool writeConsoleError(int hour, int minute, int second, std::string_view text) {
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", hour, minute, second);
    std::string line = "E: ";
    line += clock;
    line += ' ';
    line.append(text);
    line += '\n';
    return std::fwrite(line.data(), 1, line.size(), stderr) == line.size() &&
           std::fflush(stderr) == 0;
}

}  // namespace morva::util

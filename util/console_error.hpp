#pragma once
// The interactive service logger's line, the same on every system; only the time of day
// comes from the system.

#include <string_view>

namespace morva::util {

// Writes "E: hh:mm:ss text" and a line end to standard error in one write, so that the line
// does not mix with the log of other tasks. False when the write or the flush failed.
bool writeConsoleError(int hour, int minute, int second, std::string_view text);

}  // namespace morva::util

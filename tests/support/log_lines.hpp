#pragma once
// Reading the process log back: every line starts with "YYYY/MM/DD HH:MM:SS ".

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// Whether the line starts with a well-formed "2021/01/27 14:05:09 ".
bool hasLogPrefix(std::string_view line);

// The text of a log line after its prefix (the line itself when it has none).
std::string withoutLogPrefix(const std::string& line);

// Whether the line is `text` behind a well-formed prefix, and nothing else.
bool isLogLine(std::string_view line, std::string_view text);

// The lines of a captured log, each without its prefix. A line without a well-formed prefix
// is kept whole behind "BAD PREFIX: ", and a last line without its line feed shows as
// "UNTERMINATED LINE", so that a comparison with the expected messages fails on either.
std::vector<std::string> logMessages(const std::string& captured);

}  // namespace testsupport

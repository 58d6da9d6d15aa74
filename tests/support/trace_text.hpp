#pragma once
// The text of trace.log as the bridge writes it, for tests that read or make trace files.

#include <string>

namespace testsupport {

// The bytes as "%02x " pairs, sixteen to a line, CR LF between lines.
std::string traceHex(const std::string& bytes);

// One whole record: the time line, the bytes, and the empty line after them.
std::string traceRecordText(const std::string& time, const std::string& bytes);

// "2021-01-27 14:05:09 PM Jan Wed": the shape of a record's time line.
bool isTraceTime(const std::string& line);

}  // namespace testsupport

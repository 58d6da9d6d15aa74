#pragma once
// The text of trace.log as the bridge writes it, for tests that read or make trace files.

#include <string>
#include <vector>

namespace testsupport {

// The bytes as "%02x " pairs, sixteen to a line, CR LF between lines.
std::string traceHex(const std::string& bytes);

// One whole record: the time line, the bytes, and the empty line after them.
std::string traceRecordText(const std::string& time, const std::string& bytes);

// "2021-01-27 14:05:09 PM Jan Wed": the shape of a record's time line.
bool isTraceTime(const std::string& line);

// A trace file read back: each whole record's time line and hexadecimal part (its lines
// joined by CR LF, without the empty line after them), and what follows the last whole record.
struct TraceRecord {
    std::string time;
    std::string body;
};
struct TraceFile {
    std::vector<TraceRecord> records;
    std::string rest;
};
TraceFile readTrace(const std::string& file);

// The hexadecimal part of every whole record in a trace file.
std::vector<std::string> traceBodies(const std::string& file);

}  // namespace testsupport

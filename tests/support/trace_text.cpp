#include "tests/support/trace_text.hpp"

namespace testsupport {

std::string traceHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0 && i % 16 == 0) {
            out += "\r\n";
        }
        auto b = static_cast<unsigned char>(bytes[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
        out += ' ';
    }
    return out;
}

std::string traceRecordText(const std::string& time, const std::string& bytes) {
    return time + "\r\n" + traceHex(bytes) + "\r\n\r\n";
}

bool isTraceTime(const std::string& line) {
    const std::string shape = "dddd-dd-dd dd:dd:dd ?M Aaa Aaa";
    if (line.size() != shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = line[i];
        const bool ok = shape[i] == 'd'   ? (c >= '0' && c <= '9')
                        : shape[i] == '?' ? (c == 'A' || c == 'P')
                        : shape[i] == 'A' ? (c >= 'A' && c <= 'Z')
                        : shape[i] == 'a' ? (c >= 'a' && c <= 'z')
                                          : c == shape[i];
        if (!ok) {
            return false;
        }
    }
    return true;
}

TraceFile readTrace(const std::string& file) {
    TraceFile trace;
    std::size_t at = 0;
    while (at < file.size()) {
        const auto headEnd = file.find("\r\n", at);
        if (headEnd == std::string::npos) {
            break;
        }
        const auto recordEnd = file.find("\r\n\r\n", headEnd + 2);
        if (recordEnd == std::string::npos) {
            break;
        }
        trace.records.push_back(
            {file.substr(at, headEnd - at), file.substr(headEnd + 2, recordEnd - headEnd - 2)});
        at = recordEnd + 4;
    }
    trace.rest = file.substr(at);
    return trace;
}

std::vector<std::string> traceBodies(const std::string& file) {
    std::vector<std::string> bodies;
    for (auto& record : readTrace(file).records) {
        bodies.push_back(std::move(record.body));
    }
    return bodies;
}

}  // namespace testsupport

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

}  // namespace testsupport

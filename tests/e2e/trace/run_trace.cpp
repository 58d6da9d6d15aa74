#include "tests/e2e/trace/run_trace.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace tracee2e {

std::string traceBinary() {
    return MORVA_TRACE_BINARY;
}

std::unique_ptr<testsupport::Process> startTrace(std::vector<std::string> args) {
    testsupport::ProcessOptions options;
    options.program = MORVA_TRACE_BINARY;
    options.args = std::move(args);
    return std::make_unique<testsupport::Process>(options);
}

TraceRun runTrace(std::vector<std::string> args) {
    auto process = startTrace(std::move(args));
    TraceRun run;
    auto status = process->waitExit(30s);
    if (status && status->exited) {
        run.status = status->code;
    }
    run.out = process->out();
    run.err = process->err();
    return run;
}

bool looksLikeTraceTime(const std::string& text) {
    const std::string shape = "dddd-dd-dd dd:dd:dd ?M Aaa Aaa";
    if (text.size() != shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = text[i];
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

std::vector<TimedLine> timedLines(const std::string& out) {
    std::vector<TimedLine> lines;
    std::istringstream in(out);
    std::string line;
    constexpr std::size_t timeLength = 30;
    while (std::getline(in, line)) {
        if (line.size() > timeLength && line[timeLength] == ' ') {
            lines.push_back({line.substr(0, timeLength), line.substr(timeLength + 1)});
        } else {
            lines.push_back({"", line});
        }
    }
    return lines;
}

std::vector<std::string> linesWithoutTimes(const std::string& out) {
    std::vector<std::string> rest;
    for (const TimedLine& line : timedLines(out)) {
        EXPECT_TRUE(looksLikeTraceTime(line.time)) << "[" << line.time << "] " << line.rest;
        rest.push_back(line.rest);
    }
    return rest;
}

std::string traceRecord(const std::string& time, const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out = time + "\r\n";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0 && i % 16 == 0) {
            out += "\r\n";
        }
        auto b = static_cast<unsigned char>(bytes[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
        out += ' ';
    }
    return out + "\r\n\r\n";
}

}  // namespace tracee2e

/*
 * Starts the trace program as a child process, collects its exit status and both output streams,
 * and cuts the output into a time and a remainder for each line. A test passes the output of
 * runTrace to linesWithoutTimes, which reports malformed times as it strips them.
 */
#include "tests/e2e/trace/run_trace.hpp"

#include "tests/support/trace_text.hpp"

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
    // Without a normal exit within 30 s the status stays -1; the output is copied either way.
    if (status && status->exited) {
        run.status = status->code;
    }
    run.out = process->out();
    run.err = process->err();
    return run;
}

std::vector<TimedLine> timedLines(const std::string& out) {
    std::vector<TimedLine> lines;
    std::istringstream in(out);
    std::string line;
    constexpr std::size_t timeLength = 30;
    while (std::getline(in, line)) {
        // The size test guards the index: 30 characters, a blank and "x" give the time and "x",
        // while a shorter line is kept whole with an empty time.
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
        EXPECT_TRUE(testsupport::isTraceTime(line.time)) << "[" << line.time << "] " << line.rest;
        rest.push_back(line.rest);
    }
    return rest;
}

}  // namespace tracee2e

#pragma once
// Runs morva-trace to its end and splits what it printed into its lines.

#include "tests/support/process.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tracee2e {

using namespace std::chrono_literals;

struct TraceRun {
    int status = -1;  // -1: it did not end by itself in time
    std::string out;
    std::string err;
};

std::string traceBinary();

TraceRun runTrace(std::vector<std::string> args);

// Started and left running (for --follow).
std::unique_ptr<testsupport::Process> startTrace(std::vector<std::string> args);

// A text line split after its time: the time as the trace writes it, and the rest after the
// blank that follows it.
struct TimedLine {
    std::string time;
    std::string rest;
};

std::vector<TimedLine> timedLines(const std::string& out);

// The rest of every line, once each line's time has been checked.
std::vector<std::string> linesWithoutTimes(const std::string& out);

}  // namespace tracee2e

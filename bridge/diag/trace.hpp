#pragma once
// The trace file: every message that crosses the terminal link while debug is on.

#include "bridge/diag/debug_switch.hpp"

#include <ctime>
#include <string>
#include <string_view>

namespace diag {

// How a program reports trace failures: the Ethernet program stays silent on open and
// write failures and says "Error logging:" on a failed close; the serial one logs every
// failure as "Error:".
enum class TraceFailures { ethernet, serial };

// One record: "2021-01-27 14:05:09 PM Jan Wed" CR LF, the bytes as "%02x " sixteen to a
// line separated by CR LF, then CR LF CR LF.
std::string traceRecord(std::string_view bytes, std::time_t when);

class Tracer {
  public:
    Tracer(const DebugSwitch& debug, TraceFailures failures, std::string path = "trace.log")
        : debug_(debug), failures_(failures), path_(std::move(path)) {}

    // Appends one record while debug is on; touches nothing while it is off. Never fails
    // towards the caller.
    void trace(std::string_view bytes) const;

    const DebugSwitch& debug() const { return debug_; }

  private:
    const DebugSwitch& debug_;
    TraceFailures failures_;
    std::string path_;
};

}  // namespace diag

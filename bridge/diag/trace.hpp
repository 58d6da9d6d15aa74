#pragma once
// The trace file: every message that crosses the terminal link while debug is on.

#include "bridge/diag/debug_switch.hpp"

#include <boost/system/error_code.hpp>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace morva::diag {

// What went wrong while appending one record; each link reports these its own way.
struct TraceFaults {
    boost::system::error_code open;  // when set, nothing was written
    boost::system::error_code write;
    boost::system::error_code close;
};

// One record: "2021-01-27 14:05:09 PM Jan Wed" CR LF, the bytes as "%02x " sixteen to a
// line separated by CR LF, then CR LF CR LF.
std::string traceRecord(std::string_view bytes, std::time_t when);

// The console line when a record could not be added: the file's full path and the error.
std::string traceFaultLine(const std::string& path, const boost::system::error_code& ec);

class Tracer {
  public:
    explicit Tracer(const DebugSwitch& debug, std::string path = "trace.log")
        : debug_(debug), path_(std::move(path)) {}

    // Appends one record while debug is on; touches nothing while it is off. Logs nothing:
    // the faults are the caller's to report or to ignore.
    TraceFaults trace(std::string_view bytes) const;
    // The same off the caller's thread: the record (its time and bytes taken now) is appended
    // by the log's writer thread, in the order of the calls and of the log lines, and report
    // gets the faults there. Without that thread, at once.
    // written, if given, runs there once the record is in the file. False while debug is off:
    // nothing was handed over and nothing runs.
    bool traceInOrder(std::string_view bytes, std::function<void(const TraceFaults&)> report,
                      std::function<void()> written = {}) const;

    const DebugSwitch& debug() const { return debug_; }
    const std::string& path() const { return path_; }

  private:
    const DebugSwitch& debug_;
    std::string path_;
};

}  // namespace morva::diag

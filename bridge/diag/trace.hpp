#pragma once
// The trace file: every message that crosses the terminal link while debug is on.

#include "bridge/diag/debug_switch.hpp"

#include <boost/system/error_code.hpp>
#include <cstdint>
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
    // The size the trace file may reach before it is rotated.
    static constexpr std::uintmax_t defaultLimit = std::uintmax_t{64} << 20;

    explicit Tracer(const DebugSwitch& debug, std::string path = "trace.log",
                    std::uintmax_t limit = defaultLimit)
        : debug_(debug), path_(std::move(path)), limit_(limit) {}

    // Appends one record while debug is on; touches nothing while it is off. Logs nothing:
    // the faults are the caller's to report or to ignore. A record that would take the file
    // past the limit goes to a new one: the file is first renamed to path + ".1", replacing
    // an older one, so that tracing switched on from the ECR port cannot fill the disk. A
    // record is never cut.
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
    std::uintmax_t limit() const { return limit_; }
    void setLimit(std::uintmax_t limit) { limit_ = limit; }

  private:
    const DebugSwitch& debug_;
    std::string path_;
    std::uintmax_t limit_;
};

}  // namespace morva::diag

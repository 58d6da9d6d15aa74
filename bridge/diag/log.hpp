#pragma once
// The process log (standard error, each line behind the local date and time) and the console
// (standard output, no prefix).

#include "bridge/diag/fatal_line.hpp"

#include <boost/system/error_code.hpp>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace morva::diag {

// "2021/01/27 14:05:09 " for the given instant, in local time.
std::string logTimePrefix(std::time_t when);
// The local time of an instant; false when it has none. Safe on any thread: every use of
// the C library's local time in the process goes through it.
bool localTime(std::time_t when, std::tm& out);

// One log line: date, time, text, line feed, written in one call so that lines of
// concurrent tasks never mix.
void log(std::string_view text);
// A label and a value joined by one space ("read:" + " " + "EOF").
void log(std::string_view label, std::string_view value);
void log(std::string_view label, const boost::system::error_code& ec);

// A second home for every log line, given the line exactly as standard error gets it (date
// and line feed included): the service's log file. Set once, before the program's tasks run;
// an empty function ends the copying.
using LogCopy = std::function<void(std::string_view line)>;
void copyLogTo(LogCopy copy);

// Called by fatal once its line is written everywhere, just before the process ends: the
// service host tells its manager why the service stopped. Set once, before the program's tasks
// run.
using FatalReport = std::function<void(FatalKind kind)>;
void setFatalReport(FatalReport report);

// Logs the line and ends the process at once with exit status 1 (no exit step).
[[noreturn]] void fatal(std::string_view text, FatalKind kind = FatalKind::other);
[[noreturn]] void fatal(std::string_view label, const boost::system::error_code& ec,
                        FatalKind kind = FatalKind::other);

// Console output, flushed at once so that a pipe sees it in order with the log.
void console(std::string_view text);
// A console line that explains a log line ("Cannot connect to ..."): on standard output as
// console writes it, and behind the date in the service's log file, in its place among the
// log's lines, because a service has no console.
void consoleCauseLine(std::string_view text);
// Text for standard error without the date (a command line's error and usage), which the
// service's log file also gets, each line behind the date.
void errorOutput(std::string_view text);

// From here on log and console lines are handed to a writer thread of their own, in the order
// they were made, so that the io thread never waits for a slow terminal, pipe or disk; lines
// that come together are written together. While the writer is behind by `pendingLimit`
// bytes (nobody reads the pipe, the console is paused) further lines are dropped and counted,
// never waited for; once it has caught up, one log line says how many were lost. Everything
// handed over is written before the process ends through std::exit, fatal or std::terminate.
// Without it (the tests of the library's users), every line is written in the call that made
// it.
void startBackgroundOutput(std::size_t pendingLimit = std::size_t{4} << 20);
// Waits until everything handed over so far has been written.
void flushOutput();

// Runs work(bytes) on the writer thread, after every line handed over before it and before
// every line after it (the writer's own lines from inside work keep that place too); the
// bytes count towards the writer's bound like a line. Without a writer, at once. For file
// appends that the io thread must not wait for (the trace file).
void inOutputOrder(std::string bytes, std::function<void(const std::string&)> work);

// Log and console lines dropped since the start because the writer was behind.
std::uint64_t droppedOutputLines();

// The "N log lines dropped" line the writer adds once it has caught up after a spell of
// dropping.
std::string droppedLinesLine(std::uint64_t count);

// The most of a message a log or console line carries.
inline constexpr std::size_t messageInLineLimit = std::size_t{64} << 10;
// A message as a log line carries it: whole up to messageInLineLimit, else its first
// messageInLineLimit bytes and a note of its full size. The trace keeps messages whole.
std::string messageInLine(std::string_view message);

}  // namespace morva::diag

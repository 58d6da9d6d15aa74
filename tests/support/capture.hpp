#pragma once
// Captures what this test process writes to one of its own file descriptors (2 for the log,
// 1 for the console) while the test runs, so that a test can wait for a line that another
// thread logs. POSIX only. The descriptor is restored by finish() or when the object goes.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testsupport {

class FdCapture {
  public:
    explicit FdCapture(int fd);
    ~FdCapture();
    FdCapture(const FdCapture&) = delete;
    FdCapture& operator=(const FdCapture&) = delete;

    std::string text() const;
    // Puts the descriptor back and gives everything written to it meanwhile, the last bytes
    // included (the reader has drained the pipe); later calls give the same text.
    std::string finish();
    std::size_t mark() const;
    // Waits until a whole line at or after `from` contains `needle`; returns it without its
    // line feed.
    std::optional<std::string> waitForLine(std::string_view needle,
                                           std::chrono::milliseconds timeout, std::size_t from = 0);
    // The whole lines at or after `from`, without their line feeds.
    std::vector<std::string> lines(std::size_t from = 0) const;

  private:
    int fd_;
    int saved_ = -1;
    int readEnd_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    bool closed_ = false;
    bool finished_ = false;
    std::thread reader_;
};

// Capture of standard error (the log) or standard output (the console) over a stretch of a
// test: what the code under test wrote between captureStderr() and takeStderr(). Starting a
// capture again drops the one under way.
void captureStderr();
std::string takeStderr();
void captureStdout();
std::string takeStdout();

}  // namespace testsupport

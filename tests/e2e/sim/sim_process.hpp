#pragma once
// Runs morva-term-sim as a child process and talks to it like the bridge does.

#include <sys/types.h>
#include <chrono>
#include <string>
#include <vector>

namespace simtest {

constexpr auto patience = std::chrono::seconds(10);

class SimProcess {
  public:
    // Starts the simulator with these arguments and waits for its first line on stdout.
    explicit SimProcess(const std::vector<std::string>& args);
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    ~SimProcess();

    // The ready line without its line feed; empty when the simulator ended before it.
    const std::string& readyLine() const { return readyLine_; }
    // The port at the end of the ready line.
    unsigned short port() const;
    // SIGTERM, then the exit status (-1 when it did not exit normally or in time).
    int stop();

  private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    std::string readyLine_;
};

// A connected TCP socket to 127.0.0.1:port, or -1 with errno set.
int connectLocal(unsigned short port);
void writeAll(int fd, const std::string& bytes);
// Reads until `frames` 0x00 bytes have come, the peer ended the stream or the patience ran
// out; returns what came.
std::string readFrames(int fd, int frames);
// Reads until the end of the stream (or the patience ran out).
std::string readToEnd(int fd);
std::string fileText(const std::string& path);

}  // namespace simtest

#pragma once
// A program started by a process-level test: its standard output and standard error are read
// through pipes while it runs, so a test can wait for a line, signal it and wait for its exit.
// POSIX only. The child runs in a session of its own with no terminal and stdin from /dev/null,
// as under CI or a service manager. The destructor kills its process group and reaps it.

#include <sys/types.h>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

struct ProcessOptions {
    std::string program;                                   // a path, or a name on PATH
    std::vector<std::string> args;                         // without argv[0]
    std::vector<std::pair<std::string, std::string>> env;  // added to (or replacing in) ours
    std::filesystem::path workingDir;                      // empty: the test's own
};

struct ExitStatus {
    bool exited = false;  // ended by exit(): code is valid; otherwise signal is
    int code = -1;
    int signal = 0;
};

enum class Stream { out, err };

// The peak resident set of a running process (VmHWM of /proc), in bytes; 0 where unknown.
// For bounds on a fault only, never as a speed or size figure.
std::size_t peakResidentBytes(pid_t pid);

class Process {
  public:
    // Throws std::runtime_error when the program cannot be started.
    explicit Process(ProcessOptions options);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }

    // Everything read so far.
    std::string output(Stream stream) const;
    std::string out() const { return output(Stream::out); }
    std::string err() const { return output(Stream::err); }
    // How many bytes have been read so far: pass it as `from` to wait only for newer text.
    std::size_t mark(Stream stream) const;

    // Waits until `needle` appears at or after offset `from`; returns the offset just past it,
    // or nothing when the deadline passes or the stream ends without it.
    std::optional<std::size_t> waitFor(Stream stream, std::string_view needle,
                                       std::chrono::milliseconds timeout, std::size_t from = 0);
    // Waits until a whole line (ended by a line feed) contains `needle`; returns that line
    // without its line feed.
    std::optional<std::string> waitForLine(Stream stream, std::string_view needle,
                                           std::chrono::milliseconds timeout, std::size_t from = 0);

    // Sends a signal to the program itself (not its group).
    void signal(int sig);
    // Waits for the program to end and both pipes to close; nothing when the deadline passes.
    std::optional<ExitStatus> waitExit(std::chrono::milliseconds timeout);
    // SIGKILL to the whole process group, then reaps.
    void kill();

  private:
    struct Pipe {
        int fd = -1;
        std::string text;
        bool closed = false;
    };
    void readLoop(Stream stream);
    Pipe& pipe(Stream stream) { return stream == Stream::out ? out_ : err_; }
    const Pipe& pipe(Stream stream) const { return stream == Stream::out ? out_ : err_; }
    bool reap(bool block);

    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Pipe out_;
    Pipe err_;
    std::thread outReader_;
    std::thread errReader_;
};

}  // namespace testsupport

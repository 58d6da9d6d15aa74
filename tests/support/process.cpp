/*
 * Runs a program in its own session, collects its output through pipes and lets a test wait for
 * text or for the exit. Two reader threads append to the text of their stream under mutex_ and
 * signal changed_, on which the waiting methods sleep. reap() stores the exit status once, under
 * the same mutex. kill(), which the destructor also calls, ends the process group, joins the
 * readers and only then closes the pipes.
 */
#include "tests/support/process.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace testsupport {

namespace {

// An addition replaces the inherited entry of the same name. The test for '=' makes the name match
// whole: adding PATH drops "PATH=/bin" but keeps "PATHEXT=x".
std::vector<std::string> mergedEnvironment(
    const std::vector<std::pair<std::string, std::string>>& additions) {
    std::vector<std::string> result;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        bool replaced = false;
        for (const auto& [name, value] : additions) {
            if (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
                entry[name.size()] == '=') {
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            result.emplace_back(entry);
        }
    }
    for (const auto& [name, value] : additions) {
        result.push_back(name + "=" + value);
    }
    return result;
}

// The result points into `strings`, which must outlive it and stay unchanged. The null at the end
// is the terminator that execvpe expects.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) {
        result.push_back(s.data());
    }
    result.push_back(nullptr);
    return result;
}

// Hands errno to the constructor through the report pipe. _exit skips the exit handlers and stdio
// buffers copied from the test process, which must not run or be flushed twice.
[[noreturn]] void childFail(int reportFd) {
    int e = errno;
    (void)!::write(reportFd, &e, sizeof e);
    ::_exit(127);
}

}  // namespace

Process::Process(ProcessOptions options) {
    // Everything that allocates is built before the fork: in the child, the heap's lock could be
    // held by a thread that no longer exists there.
    std::vector<std::string> argv{options.program};
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    std::vector<std::string> envp = mergedEnvironment(options.env);
    auto argvPtr = pointers(argv);
    auto envpPtr = pointers(envp);
    std::string dir = options.workingDir.string();

    int outPipe[2];
    int errPipe[2];
    int report[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0 ||
        ::pipe2(report, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }

    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid_ == 0) {
        // Only async-signal-safe calls from here on (the parent may have threads).
        ::setsid();
        int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(outPipe[1], 1) < 0 ||
            ::dup2(errPipe[1], 2) < 0) {
            childFail(report[1]);
        }
        if (!dir.empty() && ::chdir(dir.c_str()) != 0) {
            childFail(report[1]);
        }
        // An ignored signal stays ignored across exec, so a SIGPIPE ignored by the test process
        // would otherwise be ignored by the program as well.
        std::signal(SIGPIPE, SIG_DFL);
        // The test process may hold sockets without close-on-exec; the program must not
        // inherit them (a listening socket would keep its port taken).
        int keep = report[1];
        // Two ranges spare the report pipe, which is still needed if exec fails: with keep at 9
        // they are 3-8 and 10 upwards. At 3 the first range would be empty.
        if (keep > 3) {
            ::close_range(3, static_cast<unsigned>(keep) - 1, 0);
        }
        ::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0);
        ::execvpe(argvPtr[0], argvPtr.data(), envpPtr.data());
        childFail(report[1]);
    }

    ::close(outPipe[1]);
    ::close(errPipe[1]);
    ::close(report[1]);
    int childErrno = 0;
    ssize_t n;
    // Waits for the outcome of exec. Success closes the child's close-on-exec end and read returns
    // 0; failure delivers an errno. The parent's own write end had to be closed first, or the end
    // of file would never come.
    do {
        n = ::read(report[0], &childErrno, sizeof childErrno);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    out_.fd = outPipe[0];
    err_.fd = errPipe[0];
    // A constructor that throws gets no destructor call, so the pipes and the dead child are
    // cleared away here, before any reader thread exists.
    if (n > 0) {
        ::close(out_.fd);
        ::close(err_.fd);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw std::runtime_error("cannot start " + options.program + ": " +
                                 std::strerror(childErrno));
    }
    outReader_ = std::thread([this] { readLoop(Stream::out); });
    errReader_ = std::thread([this] { readLoop(Stream::err); });
}

Process::~Process() {
    kill();
}

void Process::readLoop(Stream stream) {
    int fd = pipe(stream).fd;
    // Large reads: a program that writes fast must not find its pipe full for long.
    std::vector<char> buf(65536);
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Taken only after the read, which may block for long while other threads need the mutex.
        std::lock_guard lock(mutex_);
        if (n <= 0) {
            pipe(stream).closed = true;
            changed_.notify_all();
            return;
        }
        pipe(stream).text.append(buf.data(), static_cast<std::size_t>(n));
        changed_.notify_all();
    }
}

std::string Process::output(Stream stream) const {
    std::lock_guard lock(mutex_);
    return pipe(stream).text;
}

std::size_t Process::mark(Stream stream) const {
    std::lock_guard lock(mutex_);
    return pipe(stream).text.size();
}

// Returns the offset just past the match, fit to be the next `from`: "ready" found at 0 gives 5.
std::optional<std::size_t> Process::waitFor(Stream stream, std::string_view needle,
                                            std::chrono::milliseconds timeout, std::size_t from) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        // The text is searched before `closed` and the deadline are looked at, so output that came
        // last is still found.
        const Pipe& p = pipe(stream);
        if (from <= p.text.size()) {
            auto at = p.text.find(needle, from);
            if (at != std::string::npos) {
                return at + needle.size();
            }
        }
        if (p.closed) {
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        changed_.wait_until(lock, deadline);
    }
}

std::optional<std::string> Process::waitForLine(Stream stream, std::string_view needle,
                                                std::chrono::milliseconds timeout,
                                                std::size_t from) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        const Pipe& p = pipe(stream);
        // Only lines ended by a line feed count, since a partial one may still grow. If `from`
        // lies inside a line, the search starts with the rest of that line.
        std::size_t lineStart = from;
        while (lineStart < p.text.size()) {
            auto end = p.text.find('\n', lineStart);
            if (end == std::string::npos) {
                break;
            }
            std::string_view line(p.text.data() + lineStart, end - lineStart);
            if (line.find(needle) != std::string_view::npos) {
                return std::string(line);
            }
            lineStart = end + 1;
        }
        if (p.closed) {
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        changed_.wait_until(lock, deadline);
    }
}

void Process::signal(int sig) {
    std::lock_guard lock(mutex_);
    // Until reap() collects the child its pid cannot pass to another process, so the lock and the
    // missing status keep the signal from hitting a stranger.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, sig);
    }
}

// The caller holds mutex_. True means that the status is stored or there is no child; false means
// that it still runs or waitpid failed.
bool Process::reap(bool block) {
    if (status_ || pid_ <= 0) {
        return true;
    }
    int raw = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &raw, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r != pid_) {
        return false;
    }
    ExitStatus s;
    // An exit(3) stores code 3, a death by SIGKILL stores signal 9.
    if (WIFEXITED(raw)) {
        s.exited = true;
        s.code = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        s.signal = WTERMSIG(raw);
    }
    status_ = s;
    return true;
}

std::optional<ExitStatus> Process::waitExit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 5 ms and lets go of the mutex in between, so the readers can go on storing
    // output. nullopt means that the exit was not seen in time; once it was, the status is
    // returned even if a pipe is still open.
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (reap(false)) {
                break;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The output is complete once both pipes have closed; a grandchild that kept them open
    // must not hang the test past the deadline.
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [this] { return out_.closed && err_.closed; });
    return status_;
}

void Process::kill() {
    {
        std::lock_guard lock(mutex_);
        // Done even when the child has been reaped, since its group can outlive it and hold the
        // pipes open, which would keep the joins below waiting.
        if (pid_ > 0) {
            // The child leads its own session, so its group id is its pid; this also ends
            // anything it started.
            ::kill(-pid_, SIGKILL);
            if (!status_) {
                ::kill(pid_, SIGKILL);
                reap(true);
            }
        }
    }
    // Joined without the mutex, because a reader needs it to record the end of its stream. The
    // joinable() checks and the -1 below let the destructor repeat an earlier kill().
    if (outReader_.joinable()) {
        outReader_.join();
    }
    if (errReader_.joinable()) {
        errReader_.join();
    }
    std::lock_guard lock(mutex_);
    if (out_.fd >= 0) {
        ::close(out_.fd);
        out_.fd = -1;
    }
    if (err_.fd >= 0) {
        ::close(err_.fd);
        err_.fd = -1;
    }
}

std::size_t peakResidentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // For "VmHWM: 2048 kB" the label is cut off, stoull skips the blanks and stops at the
            // unit, and 2048 * 1024 gives 2097152. Without such a line, as when the process is
            // gone, the result is 0.
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    return 0;
}

}  // namespace testsupport

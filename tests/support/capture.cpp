/*
 * Redirects a descriptor into a pipe and gathers what is written there in text_, which a reader
 * thread fills and other threads may search meanwhile. The constructor saves the old descriptor
 * and starts the reader; finish() restores it, joins the reader and closes the pipe. The mutex
 * guards text_ and closed_, and changed_ wakes waitForLine on new text or at the end. The free
 * functions keep at most one capture for each of the two standard streams.
 */
#include "tests/support/capture.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace testsupport {

FdCapture::FdCapture(int fd) : fd_(fd) {
    // Text buffered before the capture must reach the old descriptor, or it would turn up in the
    // capture.
    std::fflush(stdout);
    std::fflush(stderr);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    saved_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    ::dup2(ends[1], fd_);
    ::close(ends[1]);
    readEnd_ = ends[0];
    reader_ = std::thread([this] {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(readEnd_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            std::lock_guard lock(mutex_);
            if (n <= 0) {
                closed_ = true;
                changed_.notify_all();
                return;
            }
            text_.append(buf, static_cast<std::size_t>(n));
            changed_.notify_all();
        }
    });
}

FdCapture::~FdCapture() {
    finish();
}

std::string FdCapture::finish() {
    // The destructor calls finish() again after an explicit call; without this flag it would join
    // and close twice.
    if (!finished_) {
        finished_ = true;
        std::fflush(stdout);
        std::fflush(stderr);
        // Putting the old descriptor back closes the pipe's last write end: the reader ends.
        ::dup2(saved_, fd_);
        ::close(saved_);
        reader_.join();
        ::close(readEnd_);
    }
    return text();
}

namespace {

std::optional<FdCapture>& captureOf(int fd) {
    static std::optional<FdCapture> out;
    static std::optional<FdCapture> err;
    return fd == 1 ? out : err;
}

void startCapture(int fd) {
    // Ending the old capture first restores the real descriptor, which the new one then saves.
    captureOf(fd).reset();
    captureOf(fd).emplace(fd);
}

std::string takeCapture(int fd) {
    auto& capture = captureOf(fd);
    if (!capture) {
        return {};
    }
    std::string text = capture->finish();
    capture.reset();
    return text;
}

}  // namespace

void captureStderr() {
    startCapture(2);
}
std::string takeStderr() {
    return takeCapture(2);
}
void captureStdout() {
    startCapture(1);
}
std::string takeStdout() {
    return takeCapture(1);
}

std::string FdCapture::text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

std::size_t FdCapture::mark() const {
    std::lock_guard lock(mutex_);
    return text_.size();
}

std::vector<std::string> FdCapture::lines(std::size_t from) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    std::size_t start = from;
    while (start < text_.size()) {
        // Text after the last line feed is left out until its own line feed arrives.
        auto end = text_.find('\n', start);
        if (end == std::string::npos) {
            break;
        }
        result.push_back(text_.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

std::optional<std::string> FdCapture::waitForLine(std::string_view needle,
                                                  std::chrono::milliseconds timeout,
                                                  std::size_t from) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Scans again from the same start after each wake, and before testing for the end, so a
        // line that came last is still found.
        std::size_t start = from;
        while (start < text_.size()) {
            auto end = text_.find('\n', start);
            if (end == std::string::npos) {
                break;
            }
            std::string_view line(text_.data() + start, end - start);
            if (line.find(needle) != std::string_view::npos) {
                return std::string(line);
            }
            start = end + 1;
        }
        if (closed_ || std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        changed_.wait_until(lock, deadline);
    }
}

}  // namespace testsupport

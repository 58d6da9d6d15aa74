/*
 * Opens a pseudo-terminal master for tests, moves bytes over it under time limits, and keeps
 * symlinks in a directory that name such terminals. The master is non-blocking, so a transfer
 * tries the system call first and waits only when nothing could be moved. Reads share pending_,
 * the bytes that arrived behind a frame: readFrame puts them there, and readSome hands them out
 * before it touches the descriptor, so the read methods can be mixed without losing data.
 */
#include "tests/support/pty_pair.hpp"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace serialtest {

namespace {
using Clock = std::chrono::steady_clock;

// Reads errno, so it has to be called straight after the failing call, before another one changes
// it.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Clamped at 0 because poll takes a negative timeout as no limit. Part milliseconds are cut off:
// with 0.4 ms left the result is 0, which callers treat as expired.
int remainingMs(Clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}
}  // namespace

PtyPair::PtyPair(bool keepSlave) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        fail("posix_openpt");
    }
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        fail("ptsname_r");
    }
    slavePath_ = name;
    termios tio{};
    if (::tcgetattr(master_, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(master_, TCSANOW, &tio);
    }
    if (keepSlave) {
        keeper_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (keeper_ < 0) {
            fail("open slave");
        }
    }
    int flags = ::fcntl(master_, F_GETFL);
    ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
}

PtyPair::~PtyPair() {
    closeMaster();
}

void PtyPair::closeMaster() {
    if (master_ >= 0) {
        ::close(master_);
        // The -1 makes a second call do nothing, as when the destructor follows an explicit
        // closeMaster; the old number may belong to another file by then.
        master_ = -1;
    }
    if (keeper_ >= 0) {
        ::close(keeper_);
        keeper_ = -1;
    }
}

bool PtyPair::write(std::string_view bytes, std::chrono::milliseconds stalled) {
    auto giveUp = Clock::now() + stalled;
    while (!bytes.empty()) {
        ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            // Progress restarts the clock, so `stalled` limits the idle time and not the length of
            // the whole write.
            giveUp = Clock::now() + stalled;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN && Clock::now() < giveUp) {
            pollfd p{master_, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        return false;
    }
    return true;
}

std::string PtyPair::readSome(std::chrono::milliseconds within, std::size_t max) {
    std::string out;
    if (!pending_.empty()) {
        // Pending bytes are returned at once, without waiting for more: with "abc" pending and max
        // 2 this gives "ab" and keeps "c".
        out = pending_.substr(0, max);
        pending_.erase(0, out.size());
        return out;
    }
    const auto until = Clock::now() + within;
    for (;;) {
        char buf[4096];
        ssize_t n = ::read(master_, buf, std::min(sizeof buf, max));
        if (n > 0) {
            return std::string(buf, static_cast<std::size_t>(n));
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Checked after the read, so a wait of 0 still picks up bytes that are already there.
        int left = remainingMs(until);
        if (left == 0) {
            return out;
        }
        // EIO: no slave is open at the moment; wait for one rather than spin.
        if (n < 0 && errno == EIO) {
            ::usleep(1000);
            continue;
        }
        pollfd p{master_, POLLIN, 0};
        ::poll(&p, 1, left);
    }
}

std::string PtyPair::readExactly(std::size_t count, std::chrono::milliseconds within) {
    const auto until = Clock::now() + within;
    std::string out;
    while (out.size() < count) {
        std::string piece =
            readSome(std::chrono::milliseconds(remainingMs(until)), count - out.size());
        if (piece.empty() && remainingMs(until) == 0) {
            break;
        }
        out += piece;
    }
    return out;
}

std::optional<std::string> PtyPair::readFrame(std::chrono::milliseconds within) {
    const auto until = Clock::now() + within;
    // Taken out first, so that readSome below goes to the descriptor instead of handing the same
    // bytes back.
    std::string got = std::move(pending_);
    pending_.clear();
    for (;;) {
        auto zero = got.find('\0');
        if (zero != std::string::npos) {
            // What follows the zero byte is kept for the next read: "ab\0cd" returns "ab\0" and
            // leaves "cd".
            pending_ = got.substr(zero + 1);
            got.resize(zero + 1);
            return got;
        }
        int left = remainingMs(until);
        if (left == 0) {
            // The unfinished frame goes back, so a later call continues it.
            pending_ = std::move(got);
            return std::nullopt;
        }
        got += readSome(std::chrono::milliseconds(left));
    }
}

void ComDir::link(const std::string& name, const std::string& target) {
    // create_symlink fails on a name that exists, so the old link goes first.
    unlink(name);
    std::filesystem::create_symlink(target, std::filesystem::path(path_) / name);
}

void ComDir::unlink(const std::string& name) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(path_) / name, ec);
}

}  // namespace serialtest

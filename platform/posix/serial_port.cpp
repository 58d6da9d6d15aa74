// POSIX serial port: a terminal device under $MORVA_COM_DIR (default /dev) named like the
// Windows port, so "COM5" opens /dev/COM5 (a udev link to the USB terminal's tty).

#include "platform/serial_port.hpp"
#include "platform/serial_port_impl.hpp"

#include "util/net.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace morva::platform {

using boost::system::error_code;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

error_code lastError() {
    return {errno, boost::system::system_category()};
}

error_code systemError(int value) {
    return {value, boost::system::system_category()};
}

// The stand-in for the Windows device namespace: the directory where COMn links live.
std::string devicePath(const std::string& name) {
    const char* dir = std::getenv("MORVA_COM_DIR");
    std::string path = (dir != nullptr && *dir != '\0') ? dir : "/dev";
    if (path.back() != '/') {
        path.push_back('/');
    }
    return path + name;
}

// 115200 8N1, raw, no RTS/CTS and no XON/XOFF. VMIN 1 keeps an empty line at EAGAIN on the
// non-blocking descriptor (VMIN 0 would read 0, which here means a hang-up); the time-outs
// are ours.
error_code applyLineSettings(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        return lastError();
    }
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, B115200) != 0 || ::cfsetospeed(&tio, B115200) != 0) {
        return lastError();
    }
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        return lastError();
    }
    return {};
}

// DTR up, RTS down, as the terminal expects on open. A pseudo-terminal has no modem lines
// and refuses both; that is no reason to refuse the port.
void setModemLines(int fd) {
    int dtr = TIOCM_DTR;
    (void)::ioctl(fd, TIOCMBIS, &dtr);
    int rts = TIOCM_RTS;
    (void)::ioctl(fd, TIOCMBIC, &rts);
}

}  // namespace

std::string serialPortPath(const std::string& name) {
    return devicePath(name);
}

std::string serialPortGroup(const std::string& name) {
    struct stat info {};
    if (::stat(devicePath(name).c_str(), &info) != 0) {
        return {};
    }
    // Joining a group helps only where the group may read and write; and root's group is no
    // advice to give (a device of mode 0600 owned by root needs a udev rule instead).
    if (info.st_gid == 0 || (info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) {
        return {};
    }
    group entry{};
    group* found = nullptr;
    std::vector<char> text(4096);
    if (::getgrgid_r(info.st_gid, &entry, text.data(), text.size(), &found) != 0 ||
        found == nullptr) {
        return std::to_string(info.st_gid);
    }
    return found->gr_name;
}

error_code SerialPort::open(const std::string& name) {
    if (isOpen()) {
        return asio::error::already_open;
    }
    int fd = ::open(devicePath(name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return lastError();
    }
    // Windows refuses a second open of a port; an advisory lock on the device file does the
    // same between our processes (TIOCEXCL would not stop root).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error_code ec = errno == EWOULDBLOCK ? systemError(EBUSY) : lastError();
        ::close(fd);
        return ec;
    }
    if (error_code ec = applyLineSettings(fd)) {
        ::close(fd);
        return ec;
    }
    setModemLines(fd);
    error_code ec;
    impl_->device.assign(fd, ec);
    if (ec) {
        ::close(fd);
        return ec;
    }
    return {};
}

asio::awaitable<std::pair<error_code, std::size_t>> SerialPort::read(asio::mutable_buffer buffer) {
    using namespace asio::experimental::awaitable_operators;
    auto& descriptor = impl_->device;
    auto* data = static_cast<char*>(buffer.data());
    const std::size_t wanted = buffer.size();
    std::size_t got = 0;
    // As a Windows port with 1 ms between bytes and 1 ms per byte plus 1 ms in all.
    const Clock::time_point total = Clock::now() + 1ms * (wanted + 1);
    std::optional<Clock::time_point> lastByte;
    asio::steady_timer timer(impl_->executor);

    for (;;) {
        if (!descriptor.is_open()) {
            co_return std::pair{error_code(asio::error::bad_descriptor), got};
        }
        if (got == wanted) {
            co_return std::pair{error_code{}, got};
        }
        ssize_t n = ::read(descriptor.native_handle(), data + got, wanted - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            lastByte = Clock::now();
            continue;
        }
        if (n == 0) {
            // A raw, non-blocking tty reads 0 only once it has been hung up (the device was
            // unplugged, the pseudo-terminal's master closed): a failure, not a quiet line.
            co_return std::pair{systemError(EIO), got};
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            co_return std::pair{lastError(), got};
        }
        Clock::time_point until = total;
        if (lastByte) {
            until = std::min(total, *lastByte + 1ms);
        }
        if (Clock::now() >= until) {
            co_return std::pair{error_code{}, got};
        }
        timer.expires_at(until);
        auto woke = co_await (descriptor.async_wait(asio::posix::descriptor_base::wait_read,
                                                    asio::as_tuple(asio::use_awaitable)) ||
                              timer.async_wait(asio::as_tuple(asio::use_awaitable)));
        if (woke.index() == 0) {
            auto [ec] = std::get<0>(woke);
            if (ec) {
                co_return std::pair{ec, got};
            }
        }
    }
}

}  // namespace morva::platform

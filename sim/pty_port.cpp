#include "sim/pty_port.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace morva::sim {

namespace {

boost::system::error_code lastError() {
    return {errno, boost::system::system_category()};
}

}  // namespace

PtyPort::~PtyPort() {
    if (!linkPath_.empty()) {
        std::error_code ec;
        if (std::filesystem::read_symlink(linkPath_, ec) == slavePath_) {
            std::filesystem::remove(linkPath_, ec);
        }
    }
    if (slave_ >= 0) {
        ::close(slave_);
    }
    if (master_ >= 0) {
        ::close(master_);
    }
}

boost::system::error_code PtyPort::open(const std::string& linkPath, bool makeLink) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) {
        return lastError();
    }
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        return lastError();
    }
    const char* name = ::ptsname(master_);
    if (name == nullptr) {
        return lastError();
    }
    slavePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0) {
        return lastError();
    }
    termios settings{};
    if (::tcgetattr(slave_, &settings) != 0) {
        return lastError();
    }
    ::cfmakeraw(&settings);
    ::cfsetispeed(&settings, B115200);
    ::cfsetospeed(&settings, B115200);
    if (::tcsetattr(slave_, TCSANOW, &settings) != 0) {
        return lastError();
    }
    if (!makeLink) {
        return {};
    }
    struct stat existing {};
    if (::lstat(linkPath.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode)) {
            return make_error_code(boost::system::errc::file_exists);
        }
        ::unlink(linkPath.c_str());
    }
    if (::symlink(slavePath_.c_str(), linkPath.c_str()) != 0) {
        return lastError();
    }
    linkPath_ = linkPath;
    return {};
}

asio::posix::stream_descriptor PtyPort::takeMaster(asio::io_context& io) {
    int fd = master_;
    master_ = -1;
    return asio::posix::stream_descriptor(io, fd);
}

}  // namespace morva::sim

#include "platform/append_file.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace morva::platform {

namespace {
boost::system::error_code lastError() {
    return {errno, boost::system::system_category()};
}
}  // namespace

AppendFile::~AppendFile() {
    if (isOpen()) {
        (void)close();
    }
}

boost::system::error_code AppendFile::open(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return lastError();
    }
    handle_ = fd;
    return {};
}

boost::system::error_code AppendFile::write(std::string_view data) {
    if (!isOpen()) {
        return {EBADF, boost::system::system_category()};
    }
    while (!data.empty()) {
        ssize_t n = ::write(static_cast<int>(handle_), data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

boost::system::error_code AppendFile::close() {
    if (!isOpen()) {
        return {};
    }
    int fd = static_cast<int>(handle_);
    handle_ = invalid;
    if (::close(fd) != 0) {
        return lastError();
    }
    return {};
}

}  // namespace morva::platform

#include "platform/secret_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace morva::platform {

namespace {
boost::system::error_code lastError() {
    return {errno, boost::system::system_category()};
}
}  // namespace

std::optional<std::string> secretFileExposure(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;  // reading it will say why
    }
    if ((info.st_mode & (S_IROTH | S_IWOTH)) != 0) {
        return "other users can read it (make it mode 0600, or 0640 with the service's group)";
    }
    return std::nullopt;
}

boost::system::error_code writeSecretFile(const std::filesystem::path& path,
                                          std::string_view content) {
    std::error_code made;
    std::filesystem::create_directories(path.parent_path(), made);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return lastError();
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return lastError();
    }
    boost::system::error_code ec;
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ec = lastError();
            break;
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd) != 0 && !ec) {
        ec = lastError();
    }
    return ec;
}

}  // namespace morva::platform

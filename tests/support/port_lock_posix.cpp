#include "tests/support/port_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace testsupport {

namespace {

// Opened once and never closed: closing any descriptor of the file would drop all of this
// process's locks on it. Not inherited by the programs the tests start (close-on-exec), and
// fcntl locks never pass to a child anyway.
int lockFile() {
    static const int fd = [] {
        const auto path = std::filesystem::temp_directory_path() / "morva-test-ports.lock";
        // Open an existing file without O_CREAT: in a sticky /tmp, O_CREAT on a file another
        // user made is refused (fs.protected_regular).
        int opened = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (opened < 0) {
            opened = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (opened >= 0) {
                // For the tests of other users too, whatever the umask.
                (void)::fchmod(opened, 0666);
            }
        }
        if (opened < 0) {
            throw std::runtime_error("cannot open " + path.string() + ": " + std::strerror(errno));
        }
        return opened;
    }();
    return fd;
}

}  // namespace

bool lockPortAcrossProcesses(std::uint16_t port, bool wait) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = port;
    range.l_len = 1;
    int result;
    do {
        result = ::fcntl(lockFile(), wait ? F_SETLKW : F_SETLK, &range);
    } while (result != 0 && wait && errno == EINTR);
    return result == 0;
}

}  // namespace testsupport

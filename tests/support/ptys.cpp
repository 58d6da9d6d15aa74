/*
 * Probes for pseudo-terminals by opening one master and closing it again; the slave side is not
 * tried.
 */
#include "tests/support/ptys.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace testsupport {

bool pseudoTerminalsAvailable(std::string& why) {
    int fd = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    ::close(fd);
    return true;
}

}  // namespace testsupport

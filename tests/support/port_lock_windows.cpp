/*
 * Claims ports on Windows with byte locks on one shared file, opened at the first claim.
 */
#include "tests/support/port_lock.hpp"

#include <windows.h>

#include <filesystem>
#include <stdexcept>

namespace testsupport {

namespace {

// Opened once, never closed: the system drops the locks with the handle when the process ends.
HANDLE lockFile() {
    static const HANDLE handle = [] {
        const auto path = std::filesystem::temp_directory_path() / "morva-test-ports.lock";
        // The share modes let other test processes open the file at the same time, and OPEN_ALWAYS
        // creates it or keeps what exists.
        HANDLE opened = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (opened == INVALID_HANDLE_VALUE) {
            throw std::runtime_error("cannot open " + path.string());
        }
        return opened;
    }();
    return handle;
}

}  // namespace

bool lockPortAcrossProcesses(std::uint16_t port, bool wait) {
    OVERLAPPED at{};
    // Port 20000 locks byte 20000 alone. A lock may lie beyond the end of the file, so nothing has
    // to be written.
    at.Offset = port;
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    return ::LockFileEx(lockFile(), flags, 0, 1, 0, &at) != 0;
}

}  // namespace testsupport

#pragma once
// freeTcpPort's claim across processes, one implementation per system (CMake picks it).

#include <cstdint>

namespace testsupport {

// Locks the byte at offset `port` of the lock file that all test processes share, for the
// rest of this process's life: false when another process holds it, or with `wait` once the
// other process lets go. Throws std::runtime_error when the lock file cannot be opened.
bool lockPortAcrossProcesses(std::uint16_t port, bool wait = false);

}  // namespace testsupport

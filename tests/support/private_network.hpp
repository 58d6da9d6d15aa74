#pragma once
// A network namespace of the test's own (root only): its loopback, its ports, its sysctls.
// POSIX only.

#include <string>

namespace testsupport {

// Moves the calling process (call it before starting threads) into a new network namespace
// and brings its loopback up. Returns why that failed, or an empty string.
std::string enterPrivateNetwork();

// Writes value to a file under /proc/sys (a per-namespace setting inside a private network).
// Returns why that failed, or an empty string.
std::string writeSysctl(const std::string& name, const std::string& value);

// A private network where the kernel answers no echo, so that an IcmpResponder decides.
std::string enterPrivateNetworkWithoutKernelEcho();

}  // namespace testsupport

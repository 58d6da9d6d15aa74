#pragma once
// Port `port` for a test of a program that always serves on it (morva-json-usb: 3000), which
// a RESOURCE_LOCK keeps from the other tests of one ctest run only. POSIX only.

#include <cstdint>
#include <string>

namespace testsupport {

// Root: a network namespace of this process's own (call it before starting threads), where
// nothing else on the machine holds the port. Otherwise: waits until no other test process on
// this machine holds the port (holdTcpPort). Returns how, for the test's output.
std::string ownFixedTcpPort(std::uint16_t port);

}  // namespace testsupport

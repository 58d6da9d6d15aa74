#pragma once
// A TCP port that nothing listens on right now: bind port 0 on all addresses, read the port
// the system chose, close. Another process could take it in between; tests that start a
// server on it retry or accept that rare failure.

#include <cstdint>
#include <string>

namespace testsupport {

std::uint16_t freeTcpPort();
inline std::string freeTcpPortText() {
    return std::to_string(freeTcpPort());
}

}  // namespace testsupport

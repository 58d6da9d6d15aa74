#pragma once
// A TCP port for a server that a test starts, free now and kept from every other test on this
// machine for as long as this process lives.
//
// Binding port 0 and closing is not enough: the port then comes from the range the kernel
// hands out to outgoing connections and to port-0 binds, and until the server binds it any
// client of a test running in parallel can take it ("Address already in use"). So the port
// is chosen outside that range, claimed by a lock on the byte at offset `port` of one lock
// file in the temporary directory that every test process shares (tests/support/ports.py
// uses the same file and offsets; the kernel drops a process's locks when it ends, so nothing
// is left behind), and checked with a bind without SO_REUSEADDR.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct PortRange {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    bool contains(std::uint16_t port) const { return port >= first && port <= last; }
};

// The kernel's range for outgoing connections and port-0 binds, read from `rangeFile`;
// nullopt where it cannot be read.
std::optional<PortRange> ephemeralPorts(
    const std::string& rangeFile = "/proc/sys/net/ipv4/ip_local_port_range");
// Where freeTcpPort looks: the ports from 20000 up that lie outside `ephemeral`; where that is
// unknown, 20000-32767, below the usual ranges of Linux (32768-60999) and Windows (49152-).
std::vector<PortRange> testPortRanges(const std::optional<PortRange>& ephemeral);

// Claims `port` for this process: false when this process has claimed it before or another
// process holds it. A claim lasts until the process ends.
bool claimTcpPort(std::uint16_t port);

// A port claimed by claimTcpPort that nothing is bound to right now, from a random start
// within testPortRanges(ephemeralPorts()). Throws std::runtime_error when there is none.
std::uint16_t freeTcpPort();
inline std::string freeTcpPortText() {
    return std::to_string(freeTcpPort());
}

// For a test of a program that always serves on `port`: waits until no other test process on
// this machine holds it, then holds it for the rest of this process's life.
void holdTcpPort(std::uint16_t port);

}  // namespace testsupport

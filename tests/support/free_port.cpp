#include "tests/support/free_port.hpp"

#include "tests/support/port_lock.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>

namespace testsupport {

namespace {

// Below this, fixed ports of other programs and of the tests themselves (3000, 8080...).
constexpr std::uint16_t lowest = 20000;
constexpr std::uint16_t highest = 65535;
// Where the ephemeral range cannot be read: the ports of the usual ones lie above it.
constexpr PortRange fallback{lowest, 32767};

std::mutex claiming;
std::set<std::uint16_t>& claimed() {
    static std::set<std::uint16_t> ports;
    return ports;
}

// Whether a server could bind `port` on every address now: a dual-stack bind, or IPv4 alone
// on a machine without IPv6. No SO_REUSEADDR: some of the programs' listeners set none, so a
// port that only it would let them bind is no free port.
bool bindable(std::uint16_t port) {
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io);
    boost::system::error_code ec;
    acceptor.open(asio::ip::tcp::v6(), ec);
    if (!ec) {
        acceptor.set_option(asio::ip::v6_only(false), ec);
        acceptor.bind({asio::ip::address_v6::any(), port}, ec);
        return !ec;
    }
    acceptor.open(asio::ip::tcp::v4(), ec);
    if (!ec) {
        acceptor.bind({asio::ip::address_v4::any(), port}, ec);
    }
    return !ec;
}

}  // namespace

std::optional<PortRange> ephemeralPorts(const std::string& rangeFile) {
    std::ifstream in(rangeFile);
    unsigned first = 0;
    unsigned last = 0;
    if (!(in >> first >> last) || first == 0 || first > last || last > highest) {
        return std::nullopt;
    }
    return PortRange{static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(last)};
}

std::vector<PortRange> testPortRanges(const std::optional<PortRange>& ephemeral) {
    if (!ephemeral) {
        return {fallback};
    }
    std::vector<PortRange> ranges;
    if (ephemeral->first > lowest) {
        ranges.push_back({lowest, static_cast<std::uint16_t>(ephemeral->first - 1)});
    }
    if (ephemeral->last < highest) {
        ranges.push_back({std::max<std::uint16_t>(lowest, ephemeral->last + 1),
                          static_cast<std::uint16_t>(highest)});
    }
    if (ranges.empty()) {
        // The kernel hands out everything from 20000 up: the locks and the bind check alone.
        ranges.push_back({lowest, highest});
    }
    return ranges;
}

bool claimTcpPort(std::uint16_t port) {
    std::lock_guard lock(claiming);
    // A second lock by the same process succeeds, so this process keeps its own list.
    if (claimed().count(port) != 0 || !lockPortAcrossProcesses(port)) {
        return false;
    }
    claimed().insert(port);
    return true;
}

void holdTcpPort(std::uint16_t port) {
    {
        std::lock_guard lock(claiming);
        if (claimed().count(port) != 0) {
            return;
        }
    }
    // Not under the mutex: the wait may be long, and other threads may claim meanwhile.
    lockPortAcrossProcesses(port, true);
    std::lock_guard lock(claiming);
    claimed().insert(port);
}

std::uint16_t freeTcpPort() {
    static const std::vector<PortRange> ranges = testPortRanges(ephemeralPorts());
    std::size_t total = 0;
    for (const auto& range : ranges) {
        total += static_cast<std::size_t>(range.last - range.first) + 1;
    }
    std::size_t start = 0;
    {
        // Random starts spread the test processes over the ranges, so that they rarely try
        // the same port first.
        static std::mt19937_64 random(
            std::random_device{}() ^
            static_cast<std::uint64_t>(
                std::chrono::steady_clock::now().time_since_epoch().count()));
        std::lock_guard lock(claiming);
        start = static_cast<std::size_t>(random() % total);
    }
    for (std::size_t i = 0; i < total; ++i) {
        std::size_t index = (start + i) % total;
        std::uint16_t port = 0;
        for (const auto& range : ranges) {
            const std::size_t size = static_cast<std::size_t>(range.last - range.first) + 1;
            if (index < size) {
                port = static_cast<std::uint16_t>(range.first + index);
                break;
            }
            index -= size;
        }
        if (claimTcpPort(port) && bindable(port)) {
            return port;
        }
    }
    throw std::runtime_error("no free TCP port for a test outside the ephemeral range");
}

}  // namespace testsupport

#include "platform/icmp_target.hpp"

#include <netinet/in.h>
#include <unistd.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/generic/datagram_protocol.hpp>
#include <boost/asio/ip/icmp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <variant>
#include <vector>

namespace platform {

namespace asio = boost::asio;
using asio::ip::icmp;
using boost::system::error_code;

namespace {

constexpr std::uint8_t echoRequestV4 = 8;
constexpr std::uint8_t echoReplyV4 = 0;
constexpr std::uint8_t echoRequestV6 = 128;
constexpr std::uint8_t echoReplyV6 = 129;
constexpr std::size_t headerSize = 8;
constexpr std::size_t tokenSize = 16;

// What one echo looks for in the replies: its own sequence number and payload, and in raw
// mode its own identifier (an unprivileged datagram socket gets the identifier from the
// kernel, which also delivers only that socket's replies to it).
struct EchoId {
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
    std::array<std::uint8_t, tokenSize> token{};
};

EchoId nextEchoId() {
    static std::atomic<std::uint16_t> sequence{0};
    static const std::uint64_t seed = [] {
        std::random_device rd;
        return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    }();
    static std::atomic<std::uint64_t> counter{0};

    EchoId id;
    id.identifier = static_cast<std::uint16_t>((::getpid() ^ (seed >> 48)) & 0xffff);
    id.sequence = ++sequence;
    std::uint64_t words[2] = {seed, counter.fetch_add(1) + 1};
    std::memcpy(id.token.data(), words, sizeof words);
    return id;
}

std::uint16_t checksum(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    }
    if (bytes.size() % 2 != 0) {
        sum += static_cast<std::uint32_t>(bytes.back() << 8);
    }
    while (sum >> 16) {
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

std::vector<std::uint8_t> echoRequest(const EchoId& id, bool v6) {
    std::vector<std::uint8_t> packet(headerSize + tokenSize, 0);
    packet[0] = v6 ? echoRequestV6 : echoRequestV4;
    packet[4] = static_cast<std::uint8_t>(id.identifier >> 8);
    packet[5] = static_cast<std::uint8_t>(id.identifier & 0xff);
    packet[6] = static_cast<std::uint8_t>(id.sequence >> 8);
    packet[7] = static_cast<std::uint8_t>(id.sequence & 0xff);
    std::memcpy(packet.data() + headerSize, id.token.data(), tokenSize);
    // ICMPv6 checksums cover a pseudo-header; the kernel fills them in.
    if (!v6) {
        std::uint16_t sum = checksum(packet);
        packet[2] = static_cast<std::uint8_t>(sum >> 8);
        packet[3] = static_cast<std::uint8_t>(sum & 0xff);
    }
    return packet;
}

// True when bytes (one received datagram) is the reply to our echo. Raw IPv4 sockets hand
// over the IP header too and also see our own request on loopback.
bool isOurReply(const std::uint8_t* bytes, std::size_t size, const EchoId& id, bool v6, bool raw) {
    if (raw && !v6) {
        if (size < 20 || (bytes[0] >> 4) != 4) {
            return false;
        }
        std::size_t ihl = static_cast<std::size_t>(bytes[0] & 0x0f) * 4;
        if (ihl < 20 || size < ihl) {
            return false;
        }
        bytes += ihl;
        size -= ihl;
    }
    if (size < headerSize + tokenSize) {
        return false;
    }
    if (bytes[0] != (v6 ? echoReplyV6 : echoReplyV4) || bytes[1] != 0) {
        return false;
    }
    std::uint16_t identifier = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    std::uint16_t sequence = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
    if (raw && identifier != id.identifier) {
        return false;
    }
    return sequence == id.sequence &&
           std::memcmp(bytes + headerSize, id.token.data(), tokenSize) == 0;
}

template <class Socket>
asio::awaitable<bool> awaitReply(Socket& socket, const EchoId& id, bool v6, bool raw) {
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        typename Socket::endpoint_type from;
        auto [ec, n] = co_await socket.async_receive_from(asio::buffer(buffer), from,
                                                          asio::as_tuple(asio::use_awaitable));
        if (ec) {
            co_return false;
        }
        if (isOurReply(buffer.data(), n, id, v6, raw)) {
            co_return true;
        }
    }
}

template <class Socket, class Endpoint>
asio::awaitable<EchoResult> exchange(Socket& socket, Endpoint to, bool v6, bool raw,
                                     std::chrono::milliseconds timeout) {
    using namespace asio::experimental::awaitable_operators;
    EchoResult result;
    EchoId id = nextEchoId();
    auto packet = echoRequest(id, v6);

    // A datagram send does not wait for the peer; only the reply needs the time limit.
    auto [sendError, sent] = co_await socket.async_send_to(asio::buffer(packet), to,
                                                           asio::as_tuple(asio::use_awaitable));
    if (sendError || sent != packet.size()) {
        co_return result;
    }
    result.sent = true;
    asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
    auto outcome = co_await (awaitReply(socket, id, v6, raw) ||
                             timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    result.answered = outcome.index() == 0 && std::get<0>(outcome);
    co_return result;
}

}  // namespace

asio::awaitable<EchoResult> echoToTarget(icmp::endpoint target, std::chrono::milliseconds timeout) {
    auto executor = co_await asio::this_coro::executor;
    const bool v6 = target.address().is_v6();

    // A raw socket needs the right to open one (root or CAP_NET_RAW).
    icmp::socket rawSocket(executor);
    error_code ec;
    rawSocket.open(v6 ? icmp::v6() : icmp::v4(), ec);
    if (!ec) {
        co_return co_await exchange(rawSocket, target, v6, true, timeout);
    }

    // Otherwise Linux's unprivileged ICMP datagram socket, where net.ipv4.ping_group_range
    // admits the user's group.
    using Datagram = asio::generic::datagram_protocol;
    const int family = v6 ? AF_INET6 : AF_INET;
    const int protocolNumber = v6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP};
    Datagram protocol(family, protocolNumber);
    Datagram::socket datagramSocket(executor);
    datagramSocket.open(protocol, ec);
    if (ec) {
        // No echo can be sent: the caller counts that as no answer.
        EchoResult none;
        none.socketError = ec;
        co_return none;
    }
    Datagram::endpoint to(target.data(), target.size(), protocol.protocol());
    co_return co_await exchange(datagramSocket, to, v6, false, timeout);
}

}  // namespace platform

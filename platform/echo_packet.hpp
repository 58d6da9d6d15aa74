#pragma once
// Inside platform_icmp: the bytes of one echo request and how a received datagram is matched
// to the echo that waits for it. Pure byte work, the same on every system.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace morva::platform {

inline constexpr std::size_t echoHeaderSize = 8;
inline constexpr std::size_t echoTokenSize = 16;
inline constexpr std::size_t echoRequestSize = echoHeaderSize + echoTokenSize;

// What one echo carries and looks for in the replies: its identifier (checked in raw mode
// only: an unprivileged datagram socket gets the identifier from the kernel, which delivers
// only that socket's replies to it), its sequence number and its payload.
struct EchoId {
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
    std::array<std::uint8_t, echoTokenSize> token{};
};

// The fields of a received echo reply, or nothing when the datagram is no echo reply (our own
// request seen on loopback, an error message, a truncated packet).
struct EchoReplyFields {
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
    const std::uint8_t* token = nullptr;
};

// The ids of one client: an identifier of its own, then a new sequence number and token for
// each echo (the token tells our echo from an old one whose sequence number came round again).
class EchoIds {
  public:
    EchoIds();
    EchoId next();
    // The identifier every echo of this client carries.
    std::uint16_t identifier() const { return last_.identifier; }

  private:
    EchoId last_;
    std::uint64_t count_ = 0;
};

// The request of id, with its checksum (ICMPv6 checksums cover a pseudo-header; the kernel
// fills them in).
std::array<std::uint8_t, echoRequestSize> echoRequest(const EchoId& id, bool v6);

// A raw IPv4 socket hands over the IP header too; raw IPv6 and datagram sockets do not.
std::optional<EchoReplyFields> readEchoReply(const std::uint8_t* bytes, std::size_t size, bool v6,
                                             bool withIpHeader);

// Whether the fields answer id: sequence and token, and in raw mode the identifier.
bool answers(const EchoReplyFields& reply, const EchoId& id, bool raw);

}  // namespace morva::platform

#include "platform/echo_packet.hpp"

#include <atomic>
#include <cstring>
#include <random>

namespace morva::platform {

namespace {

constexpr std::uint8_t echoRequestV4 = 8;
constexpr std::uint8_t echoReplyV4 = 0;
constexpr std::uint8_t echoRequestV6 = 128;
constexpr std::uint8_t echoReplyV6 = 129;
constexpr std::size_t minIpv4Header = 20;

std::uint16_t checksum(const std::uint8_t* bytes, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    }
    if (size % 2 != 0) {
        sum += static_cast<std::uint32_t>(bytes[size - 1] << 8);
    }
    while (sum >> 16) {
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

std::uint16_t word(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

// Drawn once per process: identifiers and tokens differ from those of other processes.
std::uint64_t processSeed() {
    static const std::uint64_t seed = [] {
        std::random_device rd;
        return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    }();
    return seed;
}

}  // namespace

EchoIds::EchoIds() {
    static std::atomic<std::uint64_t> clients{0};
    const std::uint64_t client = ++clients;
    const std::uint64_t seed = processSeed();
    last_.identifier = static_cast<std::uint16_t>((seed >> 48) + 0x9e37u * client);
    last_.sequence = static_cast<std::uint16_t>(seed >> 32);
    const std::uint64_t clientToken = seed ^ (client * 0x9e3779b97f4a7c15u);
    std::memcpy(last_.token.data(), &clientToken, sizeof clientToken);
}

EchoId EchoIds::next() {
    ++last_.sequence;
    ++count_;
    std::memcpy(last_.token.data() + sizeof count_, &count_, sizeof count_);
    return last_;
}

std::array<std::uint8_t, echoRequestSize> echoRequest(const EchoId& id, bool v6) {
    std::array<std::uint8_t, echoRequestSize> packet{};
    packet[0] = v6 ? echoRequestV6 : echoRequestV4;
    packet[4] = static_cast<std::uint8_t>(id.identifier >> 8);
    packet[5] = static_cast<std::uint8_t>(id.identifier & 0xff);
    packet[6] = static_cast<std::uint8_t>(id.sequence >> 8);
    packet[7] = static_cast<std::uint8_t>(id.sequence & 0xff);
    std::memcpy(packet.data() + echoHeaderSize, id.token.data(), echoTokenSize);
    if (!v6) {
        std::uint16_t sum = checksum(packet.data(), packet.size());
        packet[2] = static_cast<std::uint8_t>(sum >> 8);
        packet[3] = static_cast<std::uint8_t>(sum & 0xff);
    }
    return packet;
}

std::optional<EchoReplyFields> readEchoReply(const std::uint8_t* bytes, std::size_t size, bool v6,
                                             bool withIpHeader) {
    if (withIpHeader) {
        if (size < minIpv4Header || (bytes[0] >> 4) != 4) {
            return std::nullopt;
        }
        const std::size_t ihl = static_cast<std::size_t>(bytes[0] & 0x0f) * 4;
        if (ihl < minIpv4Header || size < ihl) {
            return std::nullopt;
        }
        bytes += ihl;
        size -= ihl;
    }
    if (size < echoRequestSize) {
        return std::nullopt;
    }
    if (bytes[0] != (v6 ? echoReplyV6 : echoReplyV4) || bytes[1] != 0) {
        return std::nullopt;
    }
    return EchoReplyFields{word(bytes + 4), word(bytes + 6), bytes + echoHeaderSize};
}

bool answers(const EchoReplyFields& reply, const EchoId& id, bool raw) {
    if (raw && reply.identifier != id.identifier) {
        return false;
    }
    return reply.sequence == id.sequence &&
           std::memcmp(reply.token, id.token.data(), echoTokenSize) == 0;
}

}  // namespace morva::platform

#include "platform/echo_packet.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using morva::platform::EchoId;
using Bytes = std::vector<std::uint8_t>;

EchoId sampleId() {
    EchoId id;
    id.identifier = 0x1234;
    id.sequence = 0xabcd;
    for (std::size_t i = 0; i < id.token.size(); ++i) {
        id.token[i] = static_cast<std::uint8_t>(0xa0 + i);
    }
    return id;
}

// The reply to id as the peer sends it: our request with type 0 (IPv4) or 129 (IPv6).
Bytes replyTo(const EchoId& id, bool v6) {
    auto request = morva::platform::echoRequest(id, v6);
    Bytes reply(request.begin(), request.end());
    reply[0] = v6 ? 129 : 0;
    return reply;
}

// An IPv4 header of ihlWords 32-bit words in front of icmp, as a raw IPv4 socket delivers it.
Bytes withIpv4Header(const Bytes& icmp, std::size_t ihlWords = 5) {
    Bytes packet(ihlWords * 4, 0);
    packet[0] = static_cast<std::uint8_t>(0x40 | ihlWords);
    packet[9] = 1;
    packet.insert(packet.end(), icmp.begin(), icmp.end());
    return packet;
}

TEST(EchoPacket, RequestBytes) {
    auto v4 = morva::platform::echoRequest(sampleId(), false);
    const Bytes expectedV4 = {8,    0,    0xfc, 0xb8, 0x12, 0x34, 0xab, 0xcd,
                              0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
                              0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf};
    EXPECT_EQ(Bytes(v4.begin(), v4.end()), expectedV4);
    // ICMPv6: type 128 and the checksum left to the kernel.
    auto v6 = morva::platform::echoRequest(sampleId(), true);
    Bytes expectedV6 = expectedV4;
    expectedV6[0] = 128;
    expectedV6[2] = expectedV6[3] = 0;
    EXPECT_EQ(Bytes(v6.begin(), v6.end()), expectedV6);
}

// The checksum of a correct packet sums to 0xffff.
TEST(EchoPacket, RequestChecksumVerifies) {
    auto v4 = morva::platform::echoRequest(sampleId(), false);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < v4.size(); i += 2) {
        sum += static_cast<std::uint32_t>(v4[i] << 8 | v4[i + 1]);
    }
    while (sum >> 16) {
        sum = (sum & 0xffff) + (sum >> 16);
    }
    EXPECT_EQ(sum, 0xffffu);
}

struct MatchCase {
    std::string name;
    Bytes datagram;
    bool v6;
    bool raw;
    bool answers;
};

std::vector<MatchCase> matchCases() {
    const EchoId id = sampleId();
    auto changed = [&](bool v6, std::size_t at, std::uint8_t value) {
        Bytes b = replyTo(id, v6);
        b[at] = value;
        return b;
    };
    Bytes truncated = replyTo(id, false);
    truncated.pop_back();
    auto request = morva::platform::echoRequest(id, false);
    const Bytes ownRequest(request.begin(), request.end());
    Bytes longer = replyTo(id, false);
    longer.push_back(0x55);
    Bytes shortHeader = withIpv4Header(replyTo(id, false));
    shortHeader[0] = 0x44;  // IHL 4: shorter than any IPv4 header
    Bytes notV4 = withIpv4Header(replyTo(id, false));
    notV4[0] = 0x65;
    Bytes headerOnly = withIpv4Header({});
    Bytes cutAfterHeader = withIpv4Header(truncated);

    return {
        {"raw IPv4, header of 20 bytes", withIpv4Header(replyTo(id, false)), false, true, true},
        {"raw IPv4, header of 60 bytes", withIpv4Header(replyTo(id, false), 15), false, true, true},
        {"raw IPv4, header of 24 bytes", withIpv4Header(replyTo(id, false), 6), false, true, true},
        {"raw IPv4, header length below 20", shortHeader, false, true, false},
        {"raw IPv4, not version 4", notV4, false, true, false},
        {"raw IPv4, header and nothing else", headerOnly, false, true, false},
        {"raw IPv4, reply cut short", cutAfterHeader, false, true, false},
        {"raw IPv4, our own request seen on loopback", withIpv4Header(ownRequest), false, true,
         false},
        {"raw IPv4, other identifier", withIpv4Header(changed(false, 5, 0x35)), false, true, false},
        {"raw IPv4, other sequence", withIpv4Header(changed(false, 7, 0xce)), false, true, false},
        {"raw IPv4, other token", withIpv4Header(changed(false, 23, 0x00)), false, true, false},
        {"raw IPv4, other code", withIpv4Header(changed(false, 1, 1)), false, true, false},
        {"raw IPv4, unreachable message", withIpv4Header(changed(false, 0, 3)), false, true, false},
        {"raw IPv4, longer payload", withIpv4Header(longer), false, true, true},
        {"datagram IPv4 (no IP header)", replyTo(id, false), false, false, true},
        {"datagram IPv4, identifier set by the kernel", changed(false, 4, 0x99), false, false,
         true},
        {"datagram IPv4, other sequence", changed(false, 6, 0x00), false, false, false},
        {"datagram IPv4, other token", changed(false, 8, 0x00), false, false, false},
        {"datagram IPv4, truncated", truncated, false, false, false},
        {"datagram IPv4, nothing", {}, false, false, false},
        {"datagram IPv4, own request", ownRequest, false, false, false},
        {"raw IPv6 (no IP header)", replyTo(id, true), true, true, true},
        {"raw IPv6, other identifier", changed(true, 4, 0x00), true, true, false},
        {"raw IPv6, an IPv4 reply type", changed(true, 0, 0), true, true, false},
        {"raw IPv6, own request", changed(true, 0, 128), true, true, false},
        {"datagram IPv6", replyTo(id, true), true, false, true},
        {"datagram IPv6, other token", changed(true, 15, 0x00), true, false, false},
    };
}

TEST(EchoPacket, RepliesAreMatchedToTheirEcho) {
    const EchoId id = sampleId();
    for (const auto& c : matchCases()) {
        auto fields = morva::platform::readEchoReply(c.datagram.data(), c.datagram.size(), c.v6,
                                                     c.raw && !c.v6);
        const bool matched = fields && morva::platform::answers(*fields, id, c.raw);
        EXPECT_EQ(matched, c.answers) << c.name;
    }
}

// Every echo of a client gets a sequence number and token of its own, under one identifier;
// two clients differ in identifier.
TEST(EchoPacket, IdsOfAClient) {
    morva::platform::EchoIds first;
    morva::platform::EchoIds second;
    EchoId a = first.next();
    EchoId b = first.next();
    EchoId other = second.next();
    EXPECT_EQ(a.identifier, b.identifier);
    EXPECT_NE(a.identifier, other.identifier);
    EXPECT_EQ(static_cast<std::uint16_t>(a.sequence + 1), b.sequence);
    EXPECT_NE(a.token, b.token);
    EXPECT_NE(a.token, other.token);
    // A sequence number that came round again still carries a new token.
    morva::platform::EchoIds ids;
    EchoId start = ids.next();
    EchoId later;
    for (int i = 0; i < 65536; ++i) {
        later = ids.next();
    }
    EXPECT_EQ(later.sequence, start.sequence);
    const Bytes reply = replyTo(start, false);
    auto fields = morva::platform::readEchoReply(reply.data(), reply.size(), false, false);
    ASSERT_TRUE(fields);
    EXPECT_TRUE(morva::platform::answers(*fields, start, true));
    EXPECT_FALSE(morva::platform::answers(*fields, later, true));
}

}  // namespace

/*
 * Checks tables of host names and WebSocket keys against the verdict expected for each. The host
 * table is put to a single policy that was given two names first, while the other tests call free
 * functions that need no set-up. No server or socket is involved. The loops use EXPECT and print
 * the input, so one wrong row does not hide the rows after it.
 */
#include "front/host_policy.hpp"
#include "front/handshake_check.hpp"

#include <gtest/gtest.h>

namespace {

struct HostCase {
    const char* host;  // as an Origin's host part gives it, port and all
    bool allowed;
};

TEST(HostPolicy, AddressesLocalhostAndAllowedNamesPassAndNothingElse) {
    morva::front::HostPolicy policy;
    // Given with capitals here and a trailing dot below, while the table asks in other spellings,
    // so both sides must be normalised to match.
    policy.allow("Till-PC");
    policy.allow("pos.shop.example.");
    const HostCase cases[] = {
        {"127.0.0.1:3000", true},
        {"192.168.1.20", true},
        {"0.0.0.0:1", true},
        {"255.255.255.255", true},
        {"127.0.0.1.:3000", true},  // a trailing dot is ignored
        {"[::1]:3000", true},
        {"[fe80::1]", true},
        {"[::ffff:192.168.1.2]:80", true},
        {"localhost:3000", true},
        {"LOCALHOST", true},
        {"LocalHost.:3000", true},
        {"bridge.localhost:3000", true},
        {"a.b.LOCALHOST", true},
        {"till-pc:3000", true},
        {"TILL-PC.", true},
        {"pos.shop.example:3000", true},
        {"POS.Shop.Example", true},
        // What a page on another site rebinds to the bridge's address.
        {"evil.example:3000", false},
        {"localhost.evil.example", false},
        {"evillocalhost", false},
        {".localhost", false},
        {"shop.example", false},
        {"till-pc.evil.example", false},
        // Numbers that some parsers read as addresses, and malformed ones.
        {"127.1:3000", false},
        {"0x7f.0.0.1", false},
        {"0x7f000001", false},
        {"2130706433", false},
        {"127.000.000.001", false},
        {"017.0.0.1", false},
        {"256.0.0.1", false},
        {"1.2.3.4.5", false},
        {"1.2.3.", false},
        {"1..2.3", false},
        {"[::1", false},
        {"[fe80::1%eth0]", false},
        {"[not:an:address]", false},
        {"[1.2.3.4]", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(policy.allows(c.host), c.allowed) << c.host;
    }
}

TEST(HostPolicy, NamesAreKeptInOneFormWithoutCaseOrTrailingDot) {
    EXPECT_EQ(morva::front::normalHostName("Pos.EXAMPLE."), "pos.example");
    EXPECT_EQ(morva::front::normalHostName("a"), "a");
    // The colons inside the brackets belong to the address; a cut at the first colon would leave
    // only "[".
    EXPECT_EQ(morva::front::hostWithoutPort("[::1]:3000"), "[::1]");
    EXPECT_EQ(morva::front::hostWithoutPort("h:1"), "h");
    EXPECT_EQ(morva::front::hostWithoutPort("h"), "h");
}

struct KeyCase {
    const char* key;
    bool wellFormed;
};

// Sixteen bytes are 128 bits, but 22 base64 characters carry 132, so the last four must be zero: Q
// (010000) passes, R (010001) does not.
TEST(WebSocketKey, OnlyBase64OfSixteenBytesIsWellFormed) {
    const KeyCase cases[] = {
        {"dGhlIHNhbXBsZSBub25jZQ==", true},
        {"AAAAAAAAAAAAAAAAAAAAAA==", true},
        {"/+/+/+/+/+/+/+/+/+/+/w==", true},
        {"dGhlIHNhbXBsZSBub25jZR==", false},  // stray bits in the last character
        {"dGhlIHNhbXBsZSBub25jZQ=", false},
        {"dGhlIHNhbXBsZSBub25jZQ", false},
        {"dGhlIHNhbXBsZSBub25jZQ==x", false},
        {"dGhlIHNhbXBsZSBub25j*Q==", false},
        {"dGhlIHNhbXBsZSBub25jZQ-=", false},
        {"x", false},
        {"", false},
        {"dGhlIHNhbXBsZSBub25jZSBsb25nZXI=", false},  // 23 bytes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(morva::front::wellFormedWebSocketKey(c.key), c.wellFormed) << c.key;
    }
}

}  // namespace

/*
 * Checks how the text of an allowed origin is parsed and how a set of parsed origins then decides
 * about an incoming Origin value. Parsing yields either an origin or a problem text, and the first
 * two tests pin both outcomes with tables. The later tests add parsed origins to a set and ask it
 * about raw strings, so they depend on both sides being normalised in the same way. Each expected
 * problem is compared word for word, so rewording a message in the parser means changing the table
 * here.
 */
#include "front/allowed_origins.hpp"

#include <gtest/gtest.h>

namespace {

using morva::front::AllowedOrigins;
using morva::front::parseAllowedOrigin;

TEST(AllowedOrigin, ReadsWhatAnOperatorWrites) {
    struct Case {
        std::string text;
        std::string scheme, host;
        std::uint16_t port;
        bool anySubdomain;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080", "http", "127.0.0.1", 8080, false},
        {"https://pos.vendor.example", "https", "pos.vendor.example", 443, false},
        {"http://localhost", "http", "localhost", 80, false},
        {"HTTPS://POS.Vendor.Example.:8443/", "https", "pos.vendor.example", 8443, false},
        {"https://*.vendor.example", "https", "vendor.example", 443, true},
        {"http://[::1]:8080", "http", "[::1]", 8080, false},
        {"http://till_1.shop", "http", "till_1.shop", 80, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parseAllowedOrigin(c.text);
        // The check has to stop the test on failure, because the lines after it dereference the
        // origin.
        ASSERT_TRUE(parsed.origin) << parsed.problem;
        EXPECT_EQ(parsed.origin->scheme, c.scheme);
        EXPECT_EQ(parsed.origin->host, c.host);
        EXPECT_EQ(parsed.origin->port, c.port);
        EXPECT_EQ(parsed.origin->anySubdomain, c.anySubdomain);
        EXPECT_FALSE(parsed.origin->null);
    }
    // The word null is an origin of its own kind, marked by a flag. It is matched in lower case:
    // the next test expects "Null" to be refused as an ordinary malformed text.
    auto null = parseAllowedOrigin("null");
    ASSERT_TRUE(null.origin);
    EXPECT_TRUE(null.origin->null);
}

TEST(AllowedOrigin, RefusesWhatIsNotAnOrigin) {
    // Each text is paired with the one problem it must report. The port cases sit on the edges of
    // the range: 0 and 65536 are refused, as are an empty port and digits followed by a letter.
    const std::pair<std::string, std::string> cases[] = {
        {"pos.vendor.example", "not http://HOST[:PORT] or https://HOST[:PORT]"},
        {"ftp://pos.vendor.example", "the scheme is not http or https"},
        {"ws://127.0.0.1:3000", "the scheme is not http or https"},
        {"https://pos.vendor.example/till", "an origin has no path, query or fragment"},
        {"https://pos.vendor.example//", "an origin has no path, query or fragment"},
        {"https://pos.vendor.example?x", "an origin has no path, query or fragment"},
        {"https://user@pos.vendor.example", "an origin has no user name"},
        {"http://127.0.0.1:0", "the port is not a number from 1 to 65535"},
        {"http://127.0.0.1:65536", "the port is not a number from 1 to 65535"},
        {"http://127.0.0.1:", "the port is not a number from 1 to 65535"},
        {"http://127.0.0.1:80x", "the port is not a number from 1 to 65535"},
        {"http://[::1", "the IPv6 address has no closing bracket"},
        {"https://pos.*.example",
         "a wildcard may only stand as the whole first label, as in "
         "https://*.vendor.example"},
        {"https://*pos.example",
         "a wildcard may only stand as the whole first label, as in "
         "https://*.vendor.example"},
        {"https://*",
         "a wildcard may only stand as the whole first label, as in "
         "https://*.vendor.example"},
        {"https://*.",
         "a wildcard may only stand as the whole first label, as in "
         "https://*.vendor.example"},
        {"https://", "the host is not a host name or an IP address"},
        {"https://a..b", "the host is not a host name or an IP address"},
        {"https://pos vendor", "the host is not a host name or an IP address"},
        {"Null", "not http://HOST[:PORT] or https://HOST[:PORT]"},
    };
    for (const auto& [text, problem] : cases) {
        SCOPED_TRACE(text);
        auto parsed = parseAllowedOrigin(text);
        EXPECT_FALSE(parsed.origin);
        EXPECT_EQ(parsed.problem, problem);
    }
}

TEST(AllowedOrigins, AdmitOnlyTheirOwnSchemeHostAndPort) {
    AllowedOrigins allowed;
    for (const char* text : {"http://127.0.0.1:8080", "https://pos.vendor.example",
                             "https://*.cloud.example", "http://LocalHost.:8080"}) {
        allowed.add(*parseAllowedOrigin(text).origin);
    }
    // Default ports count as equal to a missing one, so the entry without a port admits ":443" but
    // not ":8443". A wildcard is a pattern in the list alone; the same text arriving as an origin
    // is not admitted.
    const std::pair<const char*, bool> cases[] = {
        {"http://127.0.0.1:8080", true},
        {"https://pos.vendor.example", true},
        {"https://pos.vendor.example:443", true},
        {"HTTPS://POS.VENDOR.EXAMPLE", true},
        {"https://pos.vendor.example.", true},
        {"http://localhost:8080", true},
        // scheme, port, host
        {"https://127.0.0.1:8080", false},
        {"http://pos.vendor.example", false},
        {"http://127.0.0.1:8081", false},
        {"http://127.0.0.1", false},
        {"https://pos.vendor.example:8443", false},
        {"https://vendor.example", false},
        {"https://evil.pos.vendor.example", false},
        {"https://pos.vendor.example.evil.example", false},
        // the wildcard: any depth below, never the name itself or a look-alike
        {"https://a.cloud.example", true},
        {"https://a.b.c.cloud.example", true},
        {"https://cloud.example", false},
        {"https://acloud.example", false},
        {"http://a.cloud.example", false},
        {"https://*.cloud.example", false},
        // what is not an origin
        {"null", false},
        {"", false},
        {"https://pos.vendor.example/path", false},
    };
    for (const auto& [origin, admitted] : cases) {
        EXPECT_EQ(allowed.admits(origin), admitted) << origin;
    }
}

TEST(AllowedOrigins, NullOnlyWhenGiven) {
    AllowedOrigins wildcard;
    // Even a wildcard this broad must not cover null, which has no host to match. It has to be
    // added by itself, and the incoming value must be in lower case.
    wildcard.add(*parseAllowedOrigin("https://*.example").origin);
    EXPECT_FALSE(wildcard.admits("null"));
    AllowedOrigins withNull = wildcard;
    withNull.add(*parseAllowedOrigin("null").origin);
    EXPECT_TRUE(withNull.admits("null"));
    EXPECT_FALSE(withNull.admits("NULL"));
    EXPECT_TRUE(AllowedOrigins().empty());
}

}  // namespace

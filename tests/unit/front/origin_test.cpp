/*
 * Pins down how a host and port are read from an origin URL, how that result is compared with a
 * request's host, and how a request target is cut down to its path. Parsing has three outcomes: no
 * value for a malformed URL, an empty string for one without an authority, and otherwise the
 * authority minus its user info. The same-origin tests rely on that difference, and the echo tests
 * on the path that is left once the query is gone.
 */
#include "front/origin.hpp"
#include "front/route.hpp"

#include <gtest/gtest.h>

namespace {

struct HostCase {
    const char* origin;
    // An empty string is not the same as nothing: "null" and "a:b/c" parse well but have no
    // authority.
    std::optional<std::string> host;  // nothing: does not parse
};

TEST(OriginHost, ReadsTheAuthorityOfTheOriginUrl) {
    // The port text is kept even when empty ("pos.example:"), and so is letter case
    // ("Pos.Example"), which leaves case folding to the comparison.
    const HostCase cases[] = {
        {"http://127.0.0.1:3000", "127.0.0.1:3000"},
        {"https://pos.example", "pos.example"},
        {"http://user:pw@pos.example:80/x?y#z", "pos.example:80"},
        {"http://[::1]:3000", "[::1]:3000"},
        {"http://pos.example:", "pos.example:"},
        {"http://%C3%A9t%C3%A9.example", "\xc3\xa9t\xc3\xa9.example"},
        {"HTTP://Pos.Example", "Pos.Example"},
        {"null", ""},
        {"", ""},
        {"file:///etc", ""},
        {"mailto:someone", ""},
        {"//pos.example:1", "pos.example:1"},
        {"http://pos.example:3000x", std::nullopt},
        {"http://pos.example:30:00", "pos.example:30:00"},  // only the last colon starts a port
        {"http://[::1", std::nullopt},
        {"http://[::1]x", std::nullopt},
        {"http://pos example", std::nullopt},
        {"http://pos.example/%zz", std::nullopt},
        {"http://pos.example#%z", std::nullopt},
        {"http://%41.example", std::nullopt},  // escapes only for bytes outside ASCII
        {"http://pos.example\x01", std::nullopt},
        {"http://pos.example\x7f", std::nullopt},
        {"http://us er@pos.example", std::nullopt},
        {"://pos.example", std::nullopt},
        {"a:b/c", ""},
        {"1a:b", std::nullopt},  // no scheme, and a colon in the first segment
    };
    for (const auto& c : cases) {
        EXPECT_EQ(morva::front::originHost(c.origin), c.host) << c.origin;
    }
}

TEST(SameOrigin, ComparesHostAndPortIgnoringAsciiCase) {
    // With no origin given the check passes whatever the host is, even an empty one.
    EXPECT_TRUE(morva::front::sameOrigin(std::nullopt, "127.0.0.1:3000"));
    EXPECT_TRUE(morva::front::sameOrigin(std::nullopt, ""));
    EXPECT_TRUE(morva::front::sameOrigin("http://127.0.0.1:3000", "127.0.0.1:3000"));
    EXPECT_TRUE(morva::front::sameOrigin("http://POS.example:3000", "pos.EXAMPLE:3000"));
    EXPECT_FALSE(morva::front::sameOrigin("http://127.0.0.1:3001", "127.0.0.1:3000"));
    EXPECT_FALSE(morva::front::sameOrigin("http://127.0.0.1", "127.0.0.1:3000"));
    EXPECT_FALSE(morva::front::sameOrigin("http://localhost:3000", "127.0.0.1:3000"));
    // Both sides end in the same text, yet the answer is false because the origin does not parse.
    EXPECT_FALSE(morva::front::sameOrigin("http://127.0.0.1:3000x", "127.0.0.1:3000x"));
    EXPECT_FALSE(morva::front::sameOrigin("null", "127.0.0.1:3000"));
    // Only ASCII letters fold.
    EXPECT_FALSE(morva::front::sameOrigin("http://%C3%A9.example", "\xc3\x89.example"));
}

TEST(RequestPath, IsThePathOfTheTargetWithoutItsQuery) {
    EXPECT_EQ(morva::front::requestPath("/echo"), "/echo");
    EXPECT_EQ(morva::front::requestPath("/echo?x=1"), "/echo");
    EXPECT_EQ(morva::front::requestPath("http://host:3000/echo?x"), "/echo");
    EXPECT_EQ(morva::front::requestPath("http://host:3000"), "/");
    EXPECT_EQ(morva::front::requestPath("*"), "*");
    // "/echo?" matches since dropping the query leaves exactly "/echo"; unlike hosts, paths are
    // compared with case.
    EXPECT_TRUE(morva::front::isEchoTarget("/echo"));
    EXPECT_TRUE(morva::front::isEchoTarget("/echo?"));
    EXPECT_FALSE(morva::front::isEchoTarget("/echo/"));
    EXPECT_FALSE(morva::front::isEchoTarget("/echox"));
    EXPECT_FALSE(morva::front::isEchoTarget("/Echo"));
    EXPECT_FALSE(morva::front::isEchoTarget("//echo"));
}

}  // namespace

// morva-json-eth.exe under Wine with -allow-origin and -key-file: the same pages and ECRs
// are admitted and refused, with the same answers and log lines, as natively.

#include "tests/e2e/windows/term_sim.hpp"
#include "tests/e2e/windows/wine_session.hpp"
#include "tests/support/free_port.hpp"
#include "tests/support/http_get.hpp"
#include "tests/support/log_lines.hpp"
#include "tests/support/ws_client.hpp"

#include <gtest/gtest.h>
#include <filesystem>

namespace {

using namespace winetest;
using testsupport::Stream;
using testsupport::WsClient;
using testsupport::WsOptions;

// The characters +, / and = make the forms differ: the header and the cookie carry them as they
// are, the query string percent-encoded.
const std::string theKey = "Wine-Key_0123456789+/=";

// Status 101 marks an admitted upgrade, for which logged stays empty and is not compared.
struct AccessCase {
    const char* name;
    std::optional<std::string> origin;
    std::optional<std::string> header;  // the Authorization header
    std::string path;
    int status;
    std::string logged;  // the "upgrade:" line when refused
};

// One bridge serves the whole test: a first connection proves that it accepts clients, the table
// then tries one upgrade per case, and plain HTTP requests and a search of the output for the key
// come last.
TEST(WineAccess, AllowedOriginsAndTheKeyAdmitAndRefuseAsNatively) {
    WINE_TEST_REQUIRE(ethExe(), termSim());
    if (!icmpAvailable()) {
        GTEST_SKIP() << noIcmpReason;
    }
    auto sim = TermSim::tcp({"--card-delay-ms", "50"});
    const std::uint16_t wsp = testsupport::freeTcpPort();
    const fs::path keyFile = session()->scratch() / "ecr.key";
    // The file ends in CR LF but clients send the key without it, so being admitted also shows
    // that the line ending is not taken as part of the key.
    session()->scratch().write("ecr.key", theKey + "\r\n");
    auto bridge = session()->start(
        ethExe(), {"-ip", "127.0.0.1", "-port", std::to_string(sim->port()), "-wsp",
                   std::to_string(wsp), "-allow-origin", "http://127.0.0.1:8080", "-allow-origin",
                   "https://*.vendor.example", "-key-file", windowsPath(keyFile)});
    ASSERT_TRUE(bridge->waitForLine(Stream::err, "Socket waiting connection on", 60s))
        << bridge->out() << bridge->err();
    {
        // The line may come just before the listener opens.
        WsClient first;
        WsOptions withKey;
        withKey.extraHeaders = {{"Authorization", "Bearer " + theKey}};
        ASSERT_FALSE(testsupport::connectWithRetries(first, wsp, 30s, withKey))
            << first.response() << bridge->err();
        first.close();
        // Waits for the line that follows this close. If it came later, it could fall after the
        // first case's mark and be mistaken for that case's own.
        ASSERT_TRUE(bridge->waitForLine(Stream::err, "read: ", 20s));
    }

    const std::string query = "/echo?key=Wine-Key_0123456789%2B%2F%3D";
    const std::string origin = "upgrade:websocket: the request's origin is not allowed: Origin ";
    // Each refused case has a single cause: those with a refused origin carry the right key, and
    // the wrong key comes with an allowed origin. The wildcard covers a.b.vendor.example, more
    // than one label deep, but not vendor.example itself, and port 8081 does not pass for the
    // allowed 8080.
    const AccessCase cases[] = {
        {"header", {}, "Bearer " + theKey, "/echo", 101, ""},
        {"query", {}, {}, query, 101, ""},
        {"allowed origin", "http://127.0.0.1:8080", {}, query, 101, ""},
        {"allowed subdomain", "https://a.b.vendor.example", {}, query, 101, ""},
        {"the name itself",
         "https://vendor.example",
         {},
         query,
         403,
         origin + "\"https://vendor.example\""},
        {"another port",
         "http://127.0.0.1:8081",
         {},
         query,
         403,
         origin + "\"http://127.0.0.1:8081\""},
        {"no key",
         {},
         {},
         "/echo",
         401,
         "upgrade:websocket: the access key is missing (Authorization: Bearer or ?key=): from "
         "127.0.0.1"},
        {"wrong key", "http://127.0.0.1:8080", "Bearer Wrong-Key_0123456789", "/echo", 401,
         "upgrade:websocket: the access key is wrong: from 127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WsOptions options;
        options.origin = c.origin;
        options.path = c.path;
        if (c.header) {
            options.extraHeaders = {{"Authorization", *c.header}};
        }
        // Taken before connecting, so that the waits below see only what this attempt logged and
        // not an equal line from an earlier case.
        auto mark = bridge->mark(Stream::err);
        WsClient client;
        auto ec = client.connect(wsp, options, 20s);
        if (c.status == 101) {
            EXPECT_FALSE(ec) << client.response();
            client.close();
            // Also keeps the cases apart: the next mark is taken only once this connection's line
            // is in, or after 20 s.
            EXPECT_TRUE(bridge->waitForLine(Stream::err, "read: ", 20s, mark));
        } else {
            EXPECT_EQ(client.status(), c.status) << client.response();
            auto line = bridge->waitForLine(Stream::err, "upgrade:", 20s, mark);
            ASSERT_TRUE(line);
            EXPECT_TRUE(testsupport::isLogLine(*line, c.logged)) << *line;
        }
    }
    // The page needs the key as well, not just the WebSocket path.
    EXPECT_EQ(testsupport::httpGet(wsp, "/", 20s).status, 401);
    auto page = testsupport::httpGet(wsp, "/?key=Wine-Key_0123456789%2B%2F%3D", 20s);
    EXPECT_EQ(page.status, 200);
    // The cookie holds the decoded key, and its path limits it to /echo, where the upgrade is
    // made.
    EXPECT_EQ(page.header("Set-Cookie"),
              "morva_key=Wine-Key_0123456789+/=; HttpOnly; SameSite=Strict; Path=/echo");
    // By now the key has come in by file, header and query string, so this covers admitted and
    // refused requests alike, on both streams.
    EXPECT_EQ(bridge->err().find(theKey), std::string::npos);
    EXPECT_EQ(bridge->out().find(theKey), std::string::npos);
}

TEST(WineAccess, AMalformedOriginEndsWithStatusTwoNamingIt) {
    WINE_TEST_REQUIRE(ethExe());
    // No simulator or key file is needed, as the program is expected to end while reading its
    // arguments.
    auto r = session()->run(
        {ethExe().string(), "-ip", "127.0.0.1", "-allow-origin", "https://pos.*.example"});
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    // With position 0, rfind can match only at the very start, so the message must come first on
    // standard error, whatever follows it.
    EXPECT_EQ(r.err.rfind("invalid value \"https://pos.*.example\" for -allow-origin: a "
                          "wildcard may only stand as the whole first label, as in "
                          "https://*.vendor.example\n",
                          0),
              0u)
        << r.err;
}

}  // namespace

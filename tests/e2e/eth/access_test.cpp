// morva-json-eth with -allow-origin and -key-file: which browsers' pages and which ECRs may
// open "/echo", what the refused ones get and read in the log, and that the key is never
// written anywhere.

#include "front/errors.hpp"
#include "front/page/page.hpp"
#include "tests/e2e/eth/bridge_fixture.hpp"
#include "tests/support/http_get.hpp"

#include <boost/json/parse.hpp>
#include <chrono>
#include <filesystem>
#include <future>
#include <sstream>

namespace ethe2e {
namespace {

using morva::front::errc;
using testsupport::WsClient;
using testsupport::WsOptions;
namespace fs = std::filesystem;

std::string text(errc e) {
    return make_error_code(e).message();
}

// The log line without its date and time.
std::string withoutDate(const std::string& line) {
    // The date and time fill the first 20 characters; a line of 20 or fewer is returned whole, as
    // substr would throw on a shorter one.
    return line.size() > 20 ? line.substr(20) : line;
}

// The last three characters, +, / and =, become %2B, %2F and %3D when a browser escapes the key
// for a query, so both spellings can be tried.
const std::string theKey = "Till-Key_0123456789+/=";

// Starts a bridge with the options a test chooses and tries connections against it. A test calls
// serve() first, since port() and self() read the port that belongs to the running bridge;
// attempt() then gives the status and the log line to compare.
class AccessBridge : public ServingBridge {
  protected:
    // Replaces the inherited set-up with nothing: a test that needs a key file writes it first and
    // then starts the bridge through serve().
    void SetUp() override {}

    fs::path writeKey(const std::string& key, std::string_view name = "ecr.key") {
        const auto path = dir_ / name;
        dir_.write(name, key + "\n");
        // The bridge refuses a key file that other users can read, so the mode is narrowed before
        // the path is handed out.
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        return path;
    }
    void serve(std::vector<std::string> extra) { startServing({}, std::move(extra)); }
    std::uint16_t port() const { return static_cast<std::uint16_t>(std::stoi(wsp_)); }
    std::string self() const { return "127.0.0.1:" + wsp_; }

    // The upgrade's answer and, when refused, its "upgrade:" line.
    struct Outcome {
        int status = 0;
        std::string logged;
    };
    Outcome attempt(const WsOptions& options) {
        // Taken before connecting, so a line left by an earlier attempt cannot be mistaken for
        // this one's.
        auto mark = bridge_->mark(Stream::err);
        WsClient client;
        auto ec = client.connect(port(), options, 10s);
        Outcome outcome;
        outcome.status = ec ? client.status() : 101;
        if (ec) {
            auto line = bridge_->waitForLine(Stream::err, "upgrade:", 10s, mark);
            outcome.logged = line ? withoutDate(*line) : "(no upgrade: line)";
        } else {
            client.close();
            // The line shows that the bridge has noticed the close. Without the wait the next
            // attempt could arrive while this session still holds the bridge.
            EXPECT_TRUE(bridge_->waitForLine(Stream::err, "read: ", 10s, mark));
        }
        return outcome;
    }
    static WsOptions browser(const std::string& origin, std::optional<std::string> host = {}) {
        WsOptions options;
        options.origin = origin;
        options.host = std::move(host);
        return options;
    }
    static WsOptions withHeader(const std::string& key) {
        WsOptions options;
        options.extraHeaders = {{"Authorization", "Bearer " + key}};
        return options;
    }
    static WsOptions withQuery(const std::string& escapedKey) {
        WsOptions options;
        options.path = "/echo?key=" + escapedKey;
        return options;
    }
    // The bytes of every record of trace.log, one after the other.
    std::string tracedBytes() {
        std::string bytes;
        for (const auto& record : testsupport::readTrace(dir_.read("trace.log")).records) {
            // The body is text of hex pairs, so a key inside it would escape a plain search of
            // trace.log. For example, "6b 65 79" becomes the three bytes "key".
            std::istringstream hex(record.body);
            for (std::string pair; hex >> pair;) {
                bytes.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
            }
        }
        return bytes;
    }
    // Everything the bridge wrote, and its trace, holds neither the key nor its query.
    void expectKeyNowhere(const std::string& key) {
        for (const std::string& written :
             {bridge_->err(), bridge_->out(), dir_.read("trace.log"), tracedBytes()}) {
            EXPECT_EQ(written.find(key), std::string::npos) << written;
            // Looks for the start of the query as well: an escaped or shortened key no longer
            // matches in full, but "key=Till" would still show.
            EXPECT_EQ(written.find("key=" + key.substr(0, 4)), std::string::npos) << written;
        }
    }
};

struct OriginCase {
    std::string origin;
    std::optional<std::string> host;  // the Host header; the bridge's own address unless set
    int status;
    std::string logged;  // the "upgrade:" line when refused
};

TEST_F(AccessBridge, AllowedOriginsOpenEchoFromElsewhereAndNothingMoreDoes) {
    // The third value is written with capitals, a trailing dot and a slash, and must match
    // till.example over https on port 8443 all the same.
    serve({"-allow-origin", "http://127.0.0.1:8080", "-allow-origin", "https://*.vendor.example",
           "-allow-origin", "HTTPS://Till.Example.:8443/", "-allow-host", "bridge.shop.example"});
    const std::string refusedOrigin = "upgrade:" + text(errc::originNotAllowed) + ": Origin ";
    const OriginCase cases[] = {
        {"http://127.0.0.1:8080", {}, 101, ""},
        {"https://pos.vendor.example", {}, 101, ""},
        {"https://a.b.c.vendor.example", {}, 101, ""},
        {"https://till.example:8443", {}, 101, ""},
        {"https://TILL.EXAMPLE.:8443", {}, 101, ""},
        {"http://" + self(), {}, 101, ""},  // the bridge's own page, as ever
        {"https://127.0.0.1:8080", {}, 403, refusedOrigin + "\"https://127.0.0.1:8080\""},
        {"http://127.0.0.1:8081", {}, 403, refusedOrigin + "\"http://127.0.0.1:8081\""},
        {"http://localhost:8080", {}, 403, refusedOrigin + "\"http://localhost:8080\""},
        {"http://pos.vendor.example", {}, 403, refusedOrigin + "\"http://pos.vendor.example\""},
        {"https://vendor.example", {}, 403, refusedOrigin + "\"https://vendor.example\""},
        {"https://evilvendor.example", {}, 403, refusedOrigin + "\"https://evilvendor.example\""},
        {"https://till.example", {}, 403, refusedOrigin + "\"https://till.example\""},
        {"null", {}, 403, refusedOrigin + "\"null\""},
        // What the parser lets through of the peer's bytes, escaped in the line.
        {"http://\xc3\xa9vil\t.example",
         {},
         403,
         refusedOrigin + "\"http://\\xc3\\xa9vil\\x09.example\""},
        {"https://" + std::string(300, 'a'),
         {},
         403,
         refusedOrigin + "\"https://" + std::string(192, 'a') + "\"..."},
        // The Host rule still holds for a page allowed from elsewhere.
        {"https://pos.vendor.example", "bridge.shop.example:" + wsp_, 101, ""},
        {"https://pos.vendor.example", "localhost:" + wsp_, 101, ""},
        {"https://pos.vendor.example", "evil.example:" + wsp_, 403,
         "upgrade:" + text(errc::hostHeaderNotAllowed) + ": Host \"evil.example:" + wsp_ + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin + " Host " + c.host.value_or(self()));
        auto outcome = attempt(browser(c.origin, c.host));
        EXPECT_EQ(outcome.status, c.status);
        // For an accepted row both sides are empty, as attempt() fills the line in when the
        // upgrade is refused.
        EXPECT_EQ(outcome.logged, c.logged);
    }
    // A program that sends no Origin is served as before.
    EXPECT_EQ(attempt({}).status, 101);
}

TEST_F(AccessBridge, NullIsAdmittedOnlyWhenGivenItself) {
    // It is the first value that admits "null": the previous test has a wildcard too and sees it
    // refused. The wildcard here is for https, so the http page stays out.
    serve({"-allow-origin", "null", "-allow-origin", "https://*.example"});
    EXPECT_EQ(attempt(browser("null")).status, 101);
    EXPECT_EQ(attempt(browser("https://pos.example")).status, 101);
    EXPECT_EQ(attempt(browser("http://pos.example")).status, 403);
}

TEST(EthAccessOptions, MalformedOnesAreRefusedAtStartNamingTheValue) {
    testsupport::TempDir dir("morva-eth-access");
    const auto shortKey = dir / "short.key";
    // 15 characters without the line end, one below the least length. The owner-only mode below
    // leaves the length as the sole fault.
    dir.write("short.key", "fifteen-chars-k\n");
    fs::permissions(shortKey, fs::perms::owner_read);
    const auto open = dir / "open.key";
    // 16 characters, just long enough, so the refusal can come from nothing but the mode.
    dir.write("open.key", "sixteen-chars-ok\n");
    fs::permissions(open, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    const auto missing = dir / "missing.key";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;  // the first line on standard error
        bool usage;           // the usage listing follows
    };
    // Bad options end the program with 2 and the usage listing; a key file it cannot use ends it
    // with 1 and no listing.
    const Case cases[] = {
        {{"-allow-origin", "pos.vendor.example"},
         2,
         "invalid value \"pos.vendor.example\" for -allow-origin: not http://HOST[:PORT] or "
         "https://HOST[:PORT]",
         true},
        {{"-allow-origin=ftp://x"},
         2,
         "invalid value \"ftp://x\" for -allow-origin: the scheme is not http or https",
         true},
        {{"-allow-origin", "https://pos.*.example"},
         2,
         "invalid value \"https://pos.*.example\" for -allow-origin: a wildcard may only "
         "stand as the whole first label, as in https://*.vendor.example",
         true},
        {{"-allow-origin", "https://pos.example/till"},
         2,
         "invalid value \"https://pos.example/till\" for -allow-origin: an origin has no "
         "path, query or fragment",
         true},
        {{"-allow-origin"}, 2, "option needs a value: -allow-origin", true},
        {{"-key-file", shortKey.string()},
         1,
         "key file " + shortKey.string() + ": the key is shorter than 16 characters",
         false},
        {{"-key-file", open.string()},
         1,
         "key file " + open.string() +
             ": other users can read it (make it mode 0600, or 0640 with the service's group)",
         false},
        {{"-key-file", missing.string()},
         1,
         "key file " + missing.string() + ": does not exist",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = {"-ip", "127.0.0.1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto bridge = startBridge(args, dir.path());
        auto status = bridge->waitExit(10s);
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exited);
        EXPECT_EQ(status->code, c.status);
        const std::string err = bridge->err();
        const std::string first = err.substr(0, err.find('\n'));
        // Option errors come without a date, while key file errors are log lines whose date has to
        // be cut off first.
        EXPECT_EQ(c.usage ? first : withoutDate(first), c.message) << err;
        EXPECT_EQ(err.find("Usage of morva-json-eth:") != std::string::npos, c.usage) << err;
        // The file's content must stay out of the message that refuses it.
        EXPECT_EQ(err.find("sixteen-chars-ok"), std::string::npos);
    }
}

// "Missing" and "wrong" are told apart by whether a key was offered in a form the bridge reads.
// Basic authorization offers none and counts as missing; a bad cookie counts as wrong. The wrong
// query is the real key without its last three characters, so a matching beginning is not enough.
TEST_F(AccessBridge, TheKeyOpensEchoFromTheHeaderOrTheQueryAndNothingElseDoes) {
    serve({"-key-file", writeKey(theKey).string()});
    const std::string from = ": from 127.0.0.1";
    struct Case {
        const char* name;
        WsOptions options;
        int status;
        std::string logged;
    };
    WsOptions cookieOnly;
    cookieOnly.extraHeaders = {{"Cookie", "morva_key=Wrong-Key_0123456789"}};
    const Case cases[] = {
        {"header", withHeader(theKey), 101, ""},
        {"query, escaped as browsers do", withQuery("Till-Key_0123456789%2B%2F%3D"), 101, ""},
        {"query, as it stands", withQuery(theKey), 101, ""},
        {"nothing", {}, 401, "upgrade:" + text(errc::keyMissing) + from},
        {"another scheme",
         [] {
             WsOptions o;
             o.extraHeaders = {{"Authorization", "Basic dGlsbDprZXk="}};
             return o;
         }(),
         401, "upgrade:" + text(errc::keyMissing) + from},
        {"wrong header", withHeader("Wrong-Key_0123456789"), 401,
         "upgrade:" + text(errc::keyWrong) + from},
        {"wrong query", withQuery("Till-Key_0123456789"), 401,
         "upgrade:" + text(errc::keyWrong) + from},
        {"wrong cookie", cookieOnly, 401, "upgrade:" + text(errc::keyWrong) + from},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = attempt(c.options);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.logged, c.logged);
    }
    // The refusal itself.
    WsClient refused;
    EXPECT_TRUE(refused.connect(port()));
    // 26 characters reach from the start through the carriage return, so the whole status line is
    // compared.
    EXPECT_EQ(refused.response().substr(0, 26), "HTTP/1.1 401 Unauthorized\r");
    EXPECT_NE(refused.response().find("WWW-Authenticate: Bearer\r\n"), std::string::npos);
    // Origin rules come first: a foreign page with the key is still refused with 403.
    auto foreign = withQuery(theKey);
    foreign.origin = "https://evil.example";
    EXPECT_EQ(attempt(foreign).status, 403);
    // A session opened by the query, traced: the trace holds what crosses the link only.
    WsClient traced;
    ASSERT_FALSE(traced.connect(port(), withQuery(theKey), 10s)) << traced.response();
    ASSERT_FALSE(
        traced.sendText(R"({"method":"ServiceMessage","step":0,"params":{"msgType":"debug"}})"));
    ASSERT_FALSE(traced.receive(10s).ec);
    expectServed(traced, "traced answer");
    // Proves that tracing worked and that the decoding finds known text; without it the search for
    // the key could pass on an empty trace.
    EXPECT_NE(tracedBytes().find("traced answer"), std::string::npos);
    expectKeyNowhere(theKey);
}

TEST_F(AccessBridge, ThePageNeedsTheKeyAndHandsItToItsWebSocketByCookie) {
    serve({"-key-file", writeKey(theKey).string()});
    // No key, a key cut short and another path all get the same 401, and no cookie that would let
    // a later request in.
    for (const char* target : {"/", "/index.html", "/?key=Till-Key_01234567", "/echo.html"}) {
        auto page = testsupport::httpGet(port(), target);
        EXPECT_EQ(page.status, 401) << target;
        EXPECT_EQ(page.body, "Unauthorized: open this page as /?key=KEY\n");
        EXPECT_FALSE(page.header("Set-Cookie"));
    }
    auto page = testsupport::httpGet(port(), "/?key=Till-Key_0123456789%2B%2F%3D");
    ASSERT_EQ(page.status, 200);
    // The page's bytes are those it has without a key.
    EXPECT_EQ(page.body, morva::front::page::renderHome(self()));
    const auto cookie = page.header("Set-Cookie");
    ASSERT_TRUE(cookie);
    // The cookie carries the key unescaped. Its path limits it to /echo, where the WebSocket
    // opens, and HttpOnly hides it from the page's scripts.
    EXPECT_EQ(*cookie, "morva_key=Till-Key_0123456789+/=; HttpOnly; SameSite=Strict; Path=/echo");
    EXPECT_EQ(page.header("Cache-Control"), "no-store");
    // What the browser then sends with the page's WebSocket.
    WsOptions fromPage = browser("http://" + self());
    // A browser returns just the name and value, so everything from the first semicolon on is cut
    // off; the key itself contains none.
    fromPage.extraHeaders = {{"Cookie", cookie->substr(0, cookie->find(';'))}};
    EXPECT_EQ(attempt(fromPage).status, 101);
    expectKeyNowhere(theKey);
}

// Five wrong keys bring the limit into force, ten guesses at once run into it, and the right key
// must then still get through. The status counters are compared with what the clients saw.
TEST_F(AccessBridge, WrongKeysFromOneAddressAreSlowedButTheRightKeyStillOpens) {
    const std::string statusPort = testsupport::freeTcpPortText();
    serve({"-key-file", writeKey(theKey).string(), "-status", "127.0.0.1:" + statusPort});
    // One after another, so all five are judged and answered 401 before the limit starts.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(attempt(withHeader("Wrong-Key_000000000" + std::to_string(i))).status, 401);
    }
    // Slowed down now: one answer a second, three waiting at most; of ten guesses at once most
    // are refused unjudged.
    const auto since = std::chrono::steady_clock::now();
    std::vector<std::future<int>> guesses;
    for (int i = 0; i < 10; ++i) {
        // Each guess gets its own thread, because connect() blocks until the answer is there. The
        // number i is copied, as the loop changes it while the threads run.
        guesses.push_back(std::async(std::launch::async, [this, i] {
            WsClient guess;
            (void)guess.connect(port(), withHeader("Guess-Key_00000000" + std::to_string(i)), 20s);
            return guess.status();
        }));
    }
    int wrong = 0;
    int limited = 0;
    for (auto& g : guesses) {
        const int status = g.get();
        wrong += status == 401 ? 1 : 0;
        limited += status == 429 ? 1 : 0;
    }
    const auto took = std::chrono::steady_clock::now() - since;
    // Each guess must end as 401 or 429; a timeout or a success would leave the sum below ten.
    EXPECT_EQ(wrong + limited, 10);
    // Three wait their turn at most; how many turns pass while the ten arrive varies.
    EXPECT_GE(wrong, 1);
    // The bound of 5 leaves room for up to five judged guesses: three that waited and two whose
    // turn came while the rest arrived.
    EXPECT_GE(limited, 5);
    std::cout << "[ figures  ] 10 guesses at once after 5 wrong keys: " << wrong
              << " judged (401), " << limited << " refused (429), answered within "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
    EXPECT_TRUE(bridge_->waitForLine(Stream::err, "upgrade:" + text(errc::rateLimited), 10s));
    // The right key, from the same address, still opens in its turn.
    const auto before = std::chrono::steady_clock::now();
    WsClient till;
    ASSERT_FALSE(till.connect(port(), withHeader(theKey), 10s)) << till.response();
    std::cout << "[ figures  ] the right key answered after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - before)
                     .count()
              << " ms\n";
    expectServed(till);

    auto status =
        testsupport::httpGet(static_cast<std::uint16_t>(std::stoi(statusPort)), "/status");
    ASSERT_EQ(status.status, 200);
    auto session = boost::json::parse(status.body).at("session").as_object();
    EXPECT_EQ(session.at("keyRequired"), true);
    auto refused = session.at("upgradesRefused").as_object();
    // Five from the first loop plus the guesses that were judged; the refused ones are counted
    // under rateLimited, not in both.
    EXPECT_EQ(refused.at("keyWrong").as_int64(), 5 + wrong);
    EXPECT_EQ(refused.at("rateLimited").as_int64(), limited);
    EXPECT_EQ(refused.at("keyMissing").as_int64(), 0);
    EXPECT_EQ(status.body.find(theKey), std::string::npos);
    auto metrics =
        testsupport::httpGet(static_cast<std::uint16_t>(std::stoi(statusPort)), "/metrics");
    EXPECT_NE(metrics.body.find("morva_key_required 1\n"), std::string::npos);
    EXPECT_NE(metrics.body.find("morva_upgrades_refused_total{reason=\"rate_limited\"} " +
                                std::to_string(limited) + "\n"),
              std::string::npos)
        << metrics.body;
    expectKeyNowhere(theKey);
}

// The first session stays open through the change, so the test can show that a key is checked at
// the upgrade and not again during the session.
TEST_F(AccessBridge, ANewKeyInTheFileIsNeededByNewConnectionsWhileTheSessionGoesOn) {
    const auto path = writeKey(theKey);
    serve({"-key-file", path.string()});
    WsClient till;
    ASSERT_FALSE(till.connect(port(), withHeader(theKey), 10s)) << till.response();
    expectServed(till);
    const std::string next = "Next-Key_abcdefghijklmnop";
    // Writes over the same file while the bridge runs; it is not restarted or told.
    writeKey(next);
    // A second ECR is judged at once (before the session lock): by the new key.
    auto mark = bridge_->mark(Stream::err);
    WsClient old;
    EXPECT_TRUE(old.connect(port(), withHeader(theKey), 10s));
    EXPECT_EQ(old.status(), 401);
    EXPECT_TRUE(bridge_->waitForLine(Stream::err, "upgrade:" + text(errc::keyWrong), 10s, mark));
    EXPECT_TRUE(bridge_->waitForLine(
        Stream::err, "key file " + path.string() + ": read again; new connections need its key",
        10s, mark));
    expectServed(till);  // the session held with the old key goes on
    till.close();
    WsClient renewed;
    ASSERT_FALSE(renewed.connect(port(), withHeader(next), 10s)) << renewed.response();
    expectServed(renewed);
    expectKeyNowhere(next);
    expectKeyNowhere(theKey);
}

TEST_F(AccessBridge, WithoutTheNewOptionsThePageAndItsAnswerAreAsBefore) {
    serve({});
    // Without a key file the query is ignored, and neither the cookie nor the no-store header
    // appears.
    auto page = testsupport::httpGet(port(), "/?key=anything");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, morva::front::page::renderHome(self()));
    EXPECT_FALSE(page.header("Set-Cookie"));
    EXPECT_FALSE(page.header("Cache-Control"));
    // An Authorization header that nobody asked for does not get in the way either.
    EXPECT_EQ(attempt(withHeader("whatever-it-is-0123")).status, 101);
}

}  // namespace
}  // namespace ethe2e

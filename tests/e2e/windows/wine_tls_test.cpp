// morva-json-eth.exe under Wine with a PEM pair made by the test at run time, and with
// -tls-auto: https and wss
// through the statically linked OpenSSL, verified by Python's ssl and websockets, and a pair
// that cannot be used ends the start with the same line as on Linux.

#include "tests/e2e/windows/term_sim.hpp"
#include "tests/e2e/windows/wine_session.hpp"
#include "tests/support/free_port.hpp"

#include <gtest/gtest.h>

namespace {

using namespace winetest;
using testsupport::Stream;

// Runs a program of this machine directly, not through Wine, and reports it in the same form as
// WineSession::run: code stays -1 unless the program exits by itself within 60 seconds.
RunResult runHere(const std::string& program, std::vector<std::string> args) {
    testsupport::ProcessOptions options;
    options.program = program;
    options.args = std::move(args);
    testsupport::Process process(options);
    RunResult result;
    auto status = process.waitExit(60s);
    result.out = process.out();
    result.err = process.err();
    result.code = status && status->exited ? status->code : -1;
    return result;
}

// GoogleTest builds a new fixture for each test, so the tests share no keys or certificates.
class WineTls : public ::testing::Test {
  protected:
    void SetUp() override {
        auto made =
            runHere("/usr/bin/python3", {MORVA_TLS_TEST_DIR "/pki.py", pki_.path().string()});
        // A fatal failure in SetUp keeps the test body from running without its files.
        ASSERT_EQ(made.code, 0) << made.err;
    }
    std::string file(const std::string& name) const { return (pki_ / name).string(); }
    // The same file in the spelling for programs under Wine; file() gives the one for the Python
    // client.
    std::string windowsFile(const std::string& name) const { return windowsPath(pki_ / name); }

    testsupport::TempDir pki_{"morva-wine-tls"};
};

TEST_F(WineTls, ServesHttpsAndWssWithAPemPairAndWithTlsAuto) {
    WINE_TEST_REQUIRE(ethExe());
    if (!icmpAvailable()) {
        GTEST_SKIP() << noIcmpReason;
    }
    struct Case {
        std::string name;
        std::vector<std::string> options;
        std::string authority;  // for the client
    };
    // The second authority does not exist yet: the bridge is expected to write it to its working
    // directory, and the client reads it only once the bridge is listening.
    const std::vector<Case> cases = {
        {"a PEM pair",
         {"-tls-cert", windowsFile("chain.crt"), "-tls-key", windowsFile("server.key")},
         file("ca.crt")},
        {"-tls-auto", {"-tls-auto"}, file("auto/morva-ca.crt")},
    };
    // Has to exist before the first start, as both cases use it as the working directory.
    std::filesystem::create_directory(pki_ / "auto");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A simulator and a port of its own for each case, so nothing carries over from the one
        // before.
        auto sim = TermSim::tcp();
        const std::string wsp = std::to_string(testsupport::freeTcpPort());
        std::vector<std::string> args = {"-ip",  "127.0.0.1", "-port", std::to_string(sim->port()),
                                         "-wsp", wsp};
        args.insert(args.end(), c.options.begin(), c.options.end());
        auto bridge = session()->start(ethExe(), args, pki_ / "auto");
        // The client connects once and does not retry, so the bridge must be listening first.
        ASSERT_TRUE(bridge->waitForLine(Stream::err, "Listening Network...", 60s))
            << bridge->out() << bridge->err();
        const std::string client = MORVA_TLS_TEST_DIR "/client.py";
        // The exact text also pins the negotiated protocol version, not just the status.
        auto https = runHere("/usr/bin/python3", {client, "https", wsp, c.authority, "localhost"});
        EXPECT_EQ(https.out, "https 200 TLSv1.3\n") << https.err << bridge->err();
        const std::string request = R"({"method":"PingDevice","step":0})";
        auto wss =
            runHere("/usr/bin/python3", {client, "wss", wsp, c.authority, "localhost", request});
        EXPECT_EQ(wss.out, "wss TLSv1.3\n") << wss.err << bridge->err();
        // The client's line tells only about the connection; this one shows that the request came
        // through it to the program.
        EXPECT_TRUE(bridge->waitForLine(Stream::err, "RECV: " + request, 10s)) << bridge->err();
        bridge->kill();
    }
}

TEST_F(WineTls, AnExpiredCertificateEndsTheStartWithItsLine) {
    WINE_TEST_REQUIRE(ethExe());
    // No simulator is started and port 1 is only a filler: the certificate has to end the start
    // before a terminal matters.
    auto r = session()->run({ethExe().string(), "-ip", "127.0.0.1", "-port", "1", "-wsp", "0",
                             "-tls-cert", windowsFile("expired.crt"), "-tls-key",
                             windowsFile("server.key")});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    // The text is compared only up to the date, which changes with the certificate made for each
    // test.
    EXPECT_NE(r.err.find("TLS certificate " + windowsFile("expired.crt") +
                         ": the certificate expired on "),
              std::string::npos)
        << r.err;
}

}  // namespace

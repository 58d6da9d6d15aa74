// morva-json-eth.exe under Wine, run in a console, against the terminal simulator on
// loopback: start-up lines and frames, a Purchase both ways, link loss and reconnection,
// Ctrl+C.

#include "tests/e2e/windows/expect_lines.hpp"
#include "tests/e2e/windows/term_sim.hpp"
#include "tests/e2e/windows/wine_session.hpp"
#include "tests/support/free_port.hpp"
#include "tests/support/ws_client.hpp"

#include <gtest/gtest.h>
#include <csignal>
#include <filesystem>

namespace {

using namespace winetest;
using testsupport::Stream;

const std::string probeFrame = "\\x00\n{\"method\":\"PingDevice\",\"step\":0}\\x00";
const std::string identifyFrame =
    "{\"method\":\"ServiceMessage\",\"step\":0,\"params\":{\"msgType\":\"identify\"}}\\x00";
const std::string purchaseRequest =
    R"({"method":"Purchase","step":0,"params":{"amount":"100","merchantId":"7","extra":"x"}})";
const std::string purchaseFrame =
    R"({"method":"Purchase","step":0,"params":{"amount":"100","discount":"","facepay":"","merchantId":"7"}})";

TEST(WineEth, StartsServesAPurchaseBothWaysReconnectsAndStopsOnCtrlC) {
    WINE_TEST_REQUIRE(ethExe());
    if (!icmpAvailable()) {
        GTEST_SKIP() << noIcmpReason;
    }
    // The simulator closes every connection after its first answer: the link connection
    // goes after the first Purchase has been answered.
    auto sim = TermSim::tcp({"--card-delay-ms", "50", "--close-after", "1"});
    const std::string port = std::to_string(sim->port());
    const std::uint16_t wsp = testsupport::freeTcpPort();
    auto bridge = session()->start(
        ethExe(), {"-ip", "127.0.0.1", "-port", port, "-wsp", std::to_string(wsp)});

    auto waiting = bridge->waitForLine(Stream::err, "Socket waiting connection on", 60s);
    ASSERT_TRUE(waiting) << bridge->out() << bridge->err();
    EXPECT_TRUE(
        testsupport::isLogLine(*waiting, "Socket waiting connection on * : " + std::to_string(wsp)))
        << *waiting;
    const std::string banner =
        "\nDravenko generic ECR ethernet application\nfor JSON-based protocol build 27012021\n\n";
    const std::string out = bridge->out();
    EXPECT_EQ(out.substr(0, banner.size()), banner);
    EXPECT_NE(out.find("OS windows detected\n\nConnection options: 127.0.0.1:" + port +
                       " WebSoket: " + std::to_string(wsp) + "\n\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\nProbing device at addr: 127.0.0.1:" + port + "\n"), std::string::npos);
    EXPECT_TRUE(bridge->waitForLine(Stream::err, "Vendor: Morva,  model: SIM-1", 1s));
    EXPECT_TRUE(bridge->waitForLine(Stream::err, "Listening Network...", 10s));
    // No carriage returns from the Windows C runtime.
    EXPECT_EQ(out.find('\r'), std::string::npos);

    // The probe and the identify frame, byte for byte.
    auto frames = sim->waitForFrames(3, 5s);
    ASSERT_GE(frames.size(), 3u) << sim->frames();
    EXPECT_EQ(frames[0] + "\n" + frames[1], probeFrame);
    EXPECT_EQ(frames[2], identifyFrame);

    auto ecrClient = connectEcr(wsp, 10s);
    ASSERT_TRUE(ecrClient) << "no WebSocket upgrade on port " << wsp;
    testsupport::WsClient& ecr = *ecrClient;
    const std::size_t beforeLoss = bridge->mark(Stream::err);
    ASSERT_FALSE(ecr.sendText(purchaseRequest));
    frames = sim->waitForFrames(4, 20s);
    ASSERT_GE(frames.size(), 4u) << sim->frames() << bridge->err();
    EXPECT_EQ(frames[3], purchaseFrame + "\\x00");
    EXPECT_TRUE(bridge->waitFor(
        Stream::out, "Wrote " + std::to_string(purchaseFrame.size() + 1) + " bytes.\n", 5s));

    // The terminal's answer reaches the ECR unchanged, without its 0x00.
    auto answer = sim->answer("Purchase", 1, 20s);
    ASSERT_TRUE(answer) << sim->process().err();
    auto message = ecr.receive(20s);
    ASSERT_FALSE(message.ec) << message.ec.message();
    EXPECT_TRUE(message.text);
    EXPECT_EQ(message.data, *answer);

    // Then the simulator closes the link: the reader notices, reconnects, reads again.
    auto lost = bridge->waitForLine(Stream::err, "conn.Read:", 20s, beforeLoss);
    ASSERT_TRUE(lost) << bridge->err();
    EXPECT_TRUE(bridge->waitFor(Stream::err, "\nTrying to reconnect...\n", 5s, beforeLoss));
    EXPECT_TRUE(bridge->waitFor(Stream::err, "Restored after disconnection.", 20s, beforeLoss));
    auto again = bridge->waitForLine(Stream::err, "Listening Network...", 20s, beforeLoss);
    ASSERT_TRUE(again) << bridge->err();
    // The connection stands once its local port has been logged.
    const std::size_t relisten = bridge->err().find(*again, beforeLoss);
    ASSERT_TRUE(bridge->waitForLine(Stream::err, "Internal port:", 10s, relisten));

    ASSERT_FALSE(ecr.sendText(purchaseRequest));
    auto second = sim->answer("Purchase", 2, 20s);
    ASSERT_TRUE(second) << sim->process().err() << bridge->err();
    message = ecr.receive(20s);
    ASSERT_FALSE(message.ec) << message.ec.message() << bridge->err();
    EXPECT_EQ(message.data, *second);
    frames = sim->waitForFrames(5, 1s);
    ASSERT_GE(frames.size(), 5u);
    EXPECT_EQ(frames[4], purchaseFrame + "\\x00");

    // Ctrl+C: Stop, the exit step closes the link, status 0.
    bridge->signal(SIGINT);
    auto status = bridge->waitExit(20s);
    ASSERT_TRUE(status && status->exited) << bridge->err();
    EXPECT_EQ(status->code, 0) << bridge->err();
    EXPECT_EQ(bridge->err().find("Exception in main()"), std::string::npos);
    // A console run keeps its log on standard error only.
    EXPECT_FALSE(std::filesystem::exists(session()->prefix() / "drive_c/ProgramData/morva"));
}

// -hold-answers on the .exe, the case of a session that ended: the till sends a Purchase and
// goes; the answer that comes meanwhile is kept and is the first thing the next session gets.
TEST(WineEth, AnAnswerForATillThatWentIsHeldForItsNextSession) {
    WINE_TEST_REQUIRE(ethExe());
    if (!icmpAvailable()) {
        GTEST_SKIP() << noIcmpReason;
    }
    // The simulator takes 1.5 s for the Purchase: the till has gone long before.
    auto sim = TermSim::tcp();
    const std::uint16_t wsp = testsupport::freeTcpPort();
    auto bridge =
        session()->start(ethExe(), {"-ip", "127.0.0.1", "-port", std::to_string(sim->port()),
                                    "-wsp", std::to_string(wsp), "-hold-answers", "60"});
    ASSERT_TRUE(bridge->waitForLine(Stream::err, "Socket waiting connection on", 60s))
        << bridge->out() << bridge->err();
    {
        auto gone = connectEcr(wsp, 10s);
        ASSERT_TRUE(gone) << "no WebSocket upgrade on port " << wsp;
        ASSERT_FALSE(gone->sendText(purchaseRequest));
        gone->close();
    }
    ASSERT_GE(sim->waitForFrames(4, 20s).size(), 4u) << sim->frames() << bridge->err();
    auto answer = sim->answer("Purchase", 1, 20s);
    ASSERT_TRUE(answer) << sim->process().err();
    auto kept = bridge->waitForLine(Stream::err, "Held for the next session:", 20s);
    ASSERT_TRUE(kept) << bridge->err();
    EXPECT_TRUE(testsupport::isLogLine(*kept, "Held for the next session: Purchase")) << *kept;

    auto next = connectEcr(wsp, 10s);
    ASSERT_TRUE(next);
    auto message = next->receive(20s);
    ASSERT_FALSE(message.ec) << message.ec.message() << bridge->err();
    EXPECT_EQ(message.data, *answer);
    auto delivered = bridge->waitForLine(Stream::err, "Delivered held message:", 10s);
    ASSERT_TRUE(delivered) << bridge->err();
    EXPECT_TRUE(testsupport::isLogLine(*delivered, "Delivered held message: Purchase"));
    bridge->signal(SIGINT);
    EXPECT_TRUE(bridge->waitExit(20s));
}

TEST(WineEth, BadOptionEndsWithStatusTwoAfterTheBanner) {
    WINE_TEST_REQUIRE(ethExe());
    auto r = session()->run({ethExe().string(), "-nosuch", "1"});
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("\nDravenko generic ECR ethernet application\n", 0), 0u) << r.out;
    EXPECT_NE(r.err.find("wsp"), std::string::npos) << r.err;
}

}  // namespace

// morva-json-eth against the simulator run with each shipped scenario.

#include "tests/e2e/scenarios/scenario_run.hpp"
#include "tests/support/free_port.hpp"

#include <gtest/gtest.h>

namespace scenariotest {
namespace {

using testsupport::Stream;

// The amount of 100 is the one isApproval() looks for at the front of an approval, so another
// amount here or in the refund would make those checks fail.
const std::string purchase = R"({"method":"Purchase","step":0,"params":{"amount":"100"}})";
const std::string refund = R"({"method":"Refund","step":0,"params":{"amount":"100"}})";
const std::string terminalInfoRequest = R"({"method":"GetTerminalInfo","step":0})";

// Runs one simulator, one bridge and one ECR per test: start() brings up the first two and serve()
// connects the third. Members are destroyed in reverse order, so the ECR goes first, then the
// bridge, then the simulator, and last the directory the bridge runs in; keep that order when
// adding members.
class EthScenario : public ::testing::Test {
  protected:
    // The simulator with the scenario, then the bridge once it serves; false when either
    // did not come up (the failure is reported).
    void start(const std::string& scenario, std::vector<std::string> simArgs = {}) {
        // Port 0 lets the system pick a free port; the simulator prints the one it got in its
        // ready line, and portOf() reads it from there for the bridge's -port.
        std::vector<std::string> args{"--listen",        "127.0.0.1:0",     "--scenario",
                                      shipped(scenario), "--card-delay-ms", "20"};
        args.insert(args.end(), simArgs.begin(), simArgs.end());
        std::string ready;
        sim_ = startSim(args, ready);
        simPort_ = portOf(ready);
        ASSERT_NE(simPort_, 0) << ready << sim_->err();
        startBridge();
    }

    // Needs simPort_ to be set already. The WebSocket port is kept in wsp_ because serve() needs
    // it twice, for the log line it waits for and for the connection.
    void startBridge() {
        wsp_ = testsupport::freeTcpPortText();
        testsupport::ProcessOptions options;
        options.program = MORVA_ETH_BINARY;
        options.args = {"-ip", "127.0.0.1", "-port", std::to_string(simPort_), "-wsp", wsp_};
        options.workingDir = dir_.path();
        bridge_ = std::make_unique<testsupport::Process>(options);
    }

    // Waits for both sides of the bridge, the link to the terminal and the WebSocket, before the
    // ECR connects, so that a test's first request isn't dropped for want of a link. A test whose
    // bridge is meant to end during start-up must not call it.
    void serve() {
        ASSERT_TRUE(bridge_->waitForLine(Stream::err, "Listening Network...", 20s))
            << bridge_->err() << sim_->err();
        ASSERT_TRUE(
            bridge_->waitForLine(Stream::err, "Socket waiting connection on * : " + wsp_, 20s))
            << bridge_->err();
        auto ec = connectEcr(ecr_, static_cast<std::uint16_t>(std::stoi(wsp_)));
        ASSERT_FALSE(ec) << "the ECR could not connect: " << ec.message();
    }

    // sendText() gives an error code, so false means the request was sent.
    void send(const std::string& request) { ASSERT_FALSE(ecr_.sendText(request)); }

    testsupport::TempDir dir_{"morva-scenario"};
    std::unique_ptr<testsupport::Process> sim_;
    std::uint16_t simPort_ = 0;
    std::string wsp_;
    std::unique_ptr<testsupport::Process> bridge_;
    testsupport::WsClient ecr_;
};

TEST_F(EthScenario, DeclineAnswersEveryPurchaseAndTheSecondRefundWithTheirCodes) {
    start("decline");
    serve();
    const std::string declinedPurchase = frame(
        R"({"method":"Purchase","step":0,"params":{"responseCode":"0051"},"error":true,"errorDescription":"insufficient funds"})");
    // Two purchases in a row get the same code, which shows that the rule isn't spent by the first
    // call.
    for (int call = 1; call <= 2; ++call) {
        SCOPED_TRACE(call);
        send(purchase);
        EXPECT_EQ(receiveFrames(ecr_, declinedPurchase.size()), declinedPurchase);
    }
    send(refund);
    // A size of 1 means "the next message": one message with its 0x00 added is already at least
    // one byte, so receiveFrames() stops after it. This refund is approved and the next one
    // declined, although two purchases came before: calls are counted per method.
    EXPECT_TRUE(isApproval("Refund", receiveFrames(ecr_, 1)));
    const std::string declinedRefund = frame(
        R"({"method":"Refund","step":0,"params":{"responseCode":"0005"},"error":true,"errorDescription":"do not honour"})");
    send(refund);
    EXPECT_EQ(receiveFrames(ecr_, declinedRefund.size()), declinedRefund);
    // Not named in the scenario: answered as always.
    send(terminalInfoRequest);
    EXPECT_EQ(receiveFrames(ecr_, terminalInfo.size()), terminalInfo);
}

TEST_F(EthScenario, AnInterruptSentInTheMiddleOfAPurchaseEndsIt) {
    start("interrupt-mid-purchase");
    serve();
    // The interrupt may go out only after "Insert card" has arrived; sent earlier, it could reach
    // the terminal before the purchase was running.
    send(purchase);
    // The purchase has begun: the terminal asks for the card.
    EXPECT_EQ(receiveFrames(ecr_, insertCard.size()), insertCard);
    send(interruptFrame);
    // The end of the purchase comes first, then the answer to the interrupt. Both are compared as
    // one string because the two frames may reach the ECR in one message or in two.
    const std::string expected =
        frame(
            R"({"method":"Purchase","step":0,"params":{"responseCode":"1001"},"error":true,"errorDescription":"interrupted"})") +
        frame(
            R"({"method":"ServiceMessage","step":0,"params":{"msgType":"interrupt","result":"true"},"error":false,"errorDescription":""})");
    EXPECT_EQ(receiveFrames(ecr_, expected.size()), expected);
}

TEST_F(EthScenario, AnswersInPiecesReachTheEcrWhole) {
    start("answers-in-pieces");
    // The probe and the identification read their answers in pieces too.
    ASSERT_TRUE(bridge_->waitForLine(Stream::err, "Vendor: Morva,  model: SIM-1", 20s))
        << bridge_->err();
    serve();
    send(terminalInfoRequest);
    EXPECT_EQ(receiveFrames(ecr_, terminalInfo.size()), terminalInfo);
    send(purchase);
    EXPECT_TRUE(isApproval("Purchase", receiveFrames(ecr_, 1)));
    // The ECR gets the same bytes whether or not the answer was cut, so only the simulator's own
    // log shows that the scenario's rule was applied to this purchase.
    EXPECT_NE(sim_->err().find("Purchase call 1: as the scenario says"), std::string::npos)
        << sim_->err();
}

TEST_F(EthScenario, AConnectionClosedDuringAPurchaseIsRestoredAndTheNextPurchaseIsApproved) {
    start("closes-during-card-operation");
    serve();
    // "Listening Network..." was already logged when serve() ran. Without this mark the wait for
    // it below would match the old line at once and the test would go on before the link was back.
    auto before = bridge_->mark(Stream::err);
    send(purchase);
    EXPECT_EQ(receiveFrames(ecr_, insertCard.size()), insertCard);
    // No answer comes for it: the bridge sees the link end and builds it anew.
    ASSERT_TRUE(bridge_->waitForLine(Stream::err, "conn.Read: ", 10s, before)) << bridge_->err();
    ASSERT_TRUE(bridge_->waitForLine(Stream::err, "Trying to reconnect...", 10s, before))
        << bridge_->err();
    ASSERT_TRUE(bridge_->waitForLine(Stream::err, "Listening Network...", 70s, before))
        << bridge_->err();
    // Requests are dropped until the reconnection has ended, so the terminal info request
    // is sent until one is answered; the first message the ECR gets is such an answer.
    std::string answer;
    // An attempt waits up to 100 ms and leaves the answer empty when nothing came, so the loop
    // gives up after about 10 s of waiting.
    for (int attempt = 0; attempt < 100 && answer.empty(); ++attempt) {
        send(terminalInfoRequest);
        answer = receiveFrames(ecr_, terminalInfo.size(), 100ms);
    }
    EXPECT_EQ(answer, terminalInfo);
    send(purchase);
    // Answers to the earlier attempts that came late come first.
    std::string approved = receiveFrames(ecr_, 1);
    // An attempt given up after 100 ms may still be answered later, and that answer is then queued
    // in front of the approval. The loop can't hang: when nothing more comes, receiveFrames()
    // returns an empty string, which differs from terminalInfo, and the check below fails.
    while (approved == terminalInfo) {
        approved = receiveFrames(ecr_, 1);
    }
    EXPECT_TRUE(isApproval("Purchase", approved));
}

TEST_F(EthScenario, ATerminalThatIgnoresPingDeviceFailsTheStartUpProbe) {
    start("ignores-ping");
    // The bridge ends by itself here, so serve() isn't called. Waiting for the exit first also
    // means that the log read next comes from a finished program.
    EXPECT_EQ(exitCode(*bridge_, 40s), 1);
    const std::string log = bridge_->err();
    EXPECT_NE(log.find(" Timeout\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" Handshake failed\n"), std::string::npos) << log;
    // The bridge must give up before it opens its WebSocket, so that no ECR can connect to a
    // bridge without a terminal.
    EXPECT_EQ(log.find("Socket waiting connection"), std::string::npos) << log;
    // The probe did reach the terminal.
    EXPECT_NE(sim_->err().find("PingDevice call 1: as the scenario says"), std::string::npos)
        << sim_->err();
}

// The expected text leaves out the "morva-term-sim: " in front and the line end, which the check
// adds.
struct BadScenarioCase {
    const char* name;
    std::string text;  // written to s.json; empty: no file at all
    std::string expected;
};

TEST(SimScenarioFile, AMalformedOrMissingScenarioEndsTheSimulatorWithStatus2) {
    testsupport::TempDir dir("morva-scenario");
    std::string path = (dir / "s.json").string();
    const std::vector<BadScenarioCase> cases = {
        {"syntax", "{\n\"Purchase\": {\"decline\": \"0051\",}\n}",
         path + ":2: invalid JSON: syntax error"},
        {"unknown member", "{\n  \"Purchase\": {\n    \"declined\": \"0051\"\n  }\n}",
         path + ":3: unknown member \"declined\" in a rule"},
        {"missing", "", path + ": cannot open: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path, so the file of the case before has to go; otherwise "missing"
        // would find the text of "unknown member".
        std::filesystem::remove(path);
        if (!c.text.empty()) {
            dir.write("s.json", c.text);
        }
        std::string ready;
        auto sim = startSim({"--listen", "127.0.0.1:0", "--scenario", path}, ready);
        EXPECT_EQ(exitCode(*sim, 10s), 2);
        EXPECT_EQ(ready, "");
        EXPECT_EQ(sim->out(), "");
        // The whole of stderr is compared, so a second message or a usage text after the first
        // would fail the test.
        EXPECT_EQ(sim->err(), "morva-term-sim: " + c.expected + "\n");
    }
}

}  // namespace
}  // namespace scenariotest

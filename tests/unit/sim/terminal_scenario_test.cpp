// The terminal as a scenario shapes it: what each peer is sent, in which order and how.

#include "sim/scenario_reader.hpp"
#include "sim/terminal.hpp"

#include "recording_peer.hpp"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace std::string_literals;
using morva::records::jsonEntity;
using simtest::RecordingPeer;

// The requests give method, step and parameters in that order. They are constants shared by the
// tests, and each is sent as it stands.
const jsonEntity ping{"PingDevice", 0, {}};
const jsonEntity purchase{"Purchase", 0, {{"amount", "100"}}};
const jsonEntity balance{"GetBalance", 0, {}};
const jsonEntity info{"GetTerminalInfo", 0, {}};
const jsonEntity interrupt{"ServiceMessage", 0, {{"msgType", "interrupt"}}};

// A declined purchase carries the response code alone, without the amount of the request. The s
// suffix keeps the closing 0x00 in the string, as frames are compared with it.
const std::string declined0051 =
    "{\"method\":\"Purchase\",\"step\":0,\"params\":{\"responseCode\":\"0051\"},\"error\":true,"
    "\"errorDescription\":\"insufficient funds\"}\0"s;
// The answer when no rule applies, used both as the expected frame and as proof that a terminal
// still works normally.
const std::string infoAnswer =
    "{\"method\":\"GetTerminalInfo\",\"step\":0,\"params\":{\"responseCode\":\"0000\","
    "\"version\":\"1.0.0\"},\"error\":false,\"errorDescription\":\"\"}\0"s;

// Builds a terminal from scenario text and gives it a peer that records what it is sent. Answers
// without a delay can be read straight after onRequest; delayed ones need io to run.
class SimTerminalScenario : public ::testing::Test {
  protected:
    // Has to be called before the terminal is used, and replaces an earlier one. The default card
    // delay of 1 ms lets io.run() finish card operations quickly.
    morva::sim::Terminal& makeTerminal(
        const std::string& scenarioText,
        std::chrono::milliseconds cardDelay = std::chrono::milliseconds(1)) {
        auto parsed = morva::sim::parseScenario(scenarioText, "s.json");
        if (auto* error = std::get_if<morva::sim::ScenarioError>(&parsed)) {
            // ADD_FAILURE does not stop the test, but it puts the reader's message in the output
            // before std::get below throws on the error.
            ADD_FAILURE() << error->text();
        }
        morva::sim::TerminalSettings settings;
        settings.cardDelay = cardDelay;
        settings.scenario = std::get<morva::sim::Scenario>(std::move(parsed));
        terminal = std::make_unique<morva::sim::Terminal>(io.get_executor(), std::move(settings));
        return *terminal;
    }

    // Asks through a peer of its own, so the question adds no frame to the peer under test. The
    // terminal should be idle, and the answer is read without running io.
    std::string lastResult(const char* kind) {
        auto asker = std::make_shared<RecordingPeer>("ask");
        terminal->onRequest(jsonEntity{"ServiceMessage", 0, {{"msgType", kind}}}, asker);
        return asker->frames.empty() ? "<none>" : asker->frames.back();
    }

    // Declared ahead of the terminal, which works on its executor, so that it is destroyed after
    // it.
    boost::asio::io_context io;
    std::unique_ptr<morva::sim::Terminal> terminal;
    std::shared_ptr<RecordingPeer> peer = std::make_shared<RecordingPeer>("a");
};

// Call 1 is declined and call 2 approved, and the approval gets invoice number 000001, so the
// declined call did not use one up.
TEST_F(SimTerminalScenario, ADeclineAnswersItsCodeOnlyForTheNamedCallAndTakesNoInvoice) {
    auto& t = makeTerminal(R"({"Purchase": {"calls": [1], "decline": "0051"}})");
    t.onRequest(purchase, peer);
    io.run();
    ASSERT_EQ(peer->frames.size(), 1u);
    EXPECT_EQ(peer->frames[0], declined0051);
    EXPECT_NE(lastResult("getLastErrorCode").find("\"lastErrorCode\":\"0051\""), std::string::npos);
    t.onRequest(purchase, peer);
    // The first run() ended for lack of work and left the context stopped; without restart() the
    // next run() would return at once and the second answer would never come.
    io.restart();
    io.run();
    ASSERT_EQ(peer->frames.size(), 2u);
    EXPECT_NE(peer->frames[1].find("\"invoiceNumber\":\"000001\""), std::string::npos);
    EXPECT_NE(peer->frames[1].find("\"responseCode\":\"0000\""), std::string::npos);
}

TEST_F(SimTerminalScenario, UnsolicitedMessagesGoAroundTheAnswerAllInTheRulesPieces) {
    auto& t = makeTerminal(
        R"({"GetTerminalInfo": {"before": ["b1", {"m": 1}], "after": ["a1"],
                                "pieces": 5, "pieceGapMs": 7}})");
    // The rule has no "delayMs" and the gap is not waited for here: it is handed to the peer, so
    // all four frames are there on return.
    t.onRequest(info, peer);
    ASSERT_EQ(peer->frames,
              (std::vector<std::string>{"b1\0"s, "{\"m\":1}\0"s, infoAnswer, "a1\0"s}));
    // One flag for each frame in the order above; the answer is the third and the one not marked
    // unsolicited.
    const std::vector<bool> unsolicited{true, true, false, true};
    for (std::size_t i = 0; i < peer->written.size(); ++i) {
        EXPECT_EQ(peer->written[i].unsolicited, unsolicited[i]) << i;
        EXPECT_EQ(peer->written[i].pieces, 5u) << i;
        EXPECT_EQ(peer->written[i].pieceGap, std::chrono::milliseconds(7)) << i;
    }
    EXPECT_FALSE(peer->hungUpAfter);
}

// One rule does all three: "version" is replaced, "responseCode" removed by its null and "extra"
// added. The parameters are written in order of name, so "extra" comes ahead of "version".
TEST_F(SimTerminalScenario, AnswerFieldsAreSetRemovedOrReplaced) {
    auto& t = makeTerminal(R"({"GetTerminalInfo": {"answer": {
        "method": "Other", "step": -3, "error": true, "errorDescription": "e",
        "params": {"version": "2.0", "responseCode": null, "extra": "\u00e9"}}}})");
    t.onRequest(info, peer);
    ASSERT_EQ(peer->frames.size(), 1u);
    EXPECT_EQ(peer->frames[0],
              "{\"method\":\"Other\",\"step\":-3,\"params\":{\"extra\":\"\xc3\xa9\",\"version\":"
              "\"2.0\"},\"error\":true,\"errorDescription\":\"e\"}\0"s);
}

// The rule names no calls, so it holds for both pings, whether they arrive as a parsed request or
// as text. Each leaves one "s" and no operation in progress.
TEST_F(SimTerminalScenario, ASilentRuleWritesOnlyWhatComesBeforeAndLeavesTheTerminalFree) {
    auto& t = makeTerminal(R"({"PingDevice": {"silent": true, "before": ["s"]}})");
    t.onRequest(ping, peer);
    t.onMessage("{\"method\":\"PingDevice\",\"step\":0}", peer);
    io.run();
    EXPECT_EQ(peer->frames, (std::vector<std::string>{"s\0"s, "s\0"s}));
    EXPECT_FALSE(t.busy());
    t.onRequest(info, peer);
    EXPECT_EQ(peer->frames.back(), infoAnswer);
}

TEST_F(SimTerminalScenario, ClosingInsteadOfTheAnswerComesAfterTheDelayAndWhatWentBefore) {
    auto& t = makeTerminal(R"({"Purchase": {"before": ["x"], "delayMs": 5, "close": "instead"}})");
    t.onRequest(purchase, peer);
    // The delay is still running, so the operation holds the terminal and the connection has not
    // been closed yet.
    EXPECT_TRUE(t.busy());
    EXPECT_FALSE(peer->hungUpAfter);
    io.run();
    EXPECT_EQ(peer->frames, (std::vector<std::string>{"x\0"s}));
    // The value is the number of frames written before the hang-up: 1 for the "x" alone, with no
    // answer after it.
    EXPECT_EQ(peer->hungUpAfter, 1u);
    EXPECT_FALSE(t.busy());
}

TEST_F(SimTerminalScenario, ClosingAfterTheAnswerComesAfterWhatFollowsIt) {
    auto& t = makeTerminal(R"({"GetTerminalInfo": {"after": ["y"], "close": "after"}})");
    t.onRequest(info, peer);
    EXPECT_EQ(peer->frames, (std::vector<std::string>{infoAnswer, "y\0"s}));
    // Both the answer and "y" were written before the hang-up, hence 2.
    EXPECT_EQ(peer->hungUpAfter, 2u);
}

// GetBalance gets an hour's delay from the rule, and the test never runs io, so each frame seen
// here was written inside onRequest. The interrupted answer goes to the peer that asked for the
// balance, the busy answer and the interrupt's result to the other.
TEST_F(SimTerminalScenario, ADelayKeepsAnyOperationBusyAndInterruptible) {
    auto& t = makeTerminal(R"({"GetBalance": {"delayMs": 3600000}})");
    auto other = std::make_shared<RecordingPeer>("b");
    t.onRequest(balance, peer);
    EXPECT_TRUE(t.busy());
    t.onRequest(ping, other);
    t.onRequest(interrupt, other);
    ASSERT_EQ(peer->frames.size(), 1u);
    EXPECT_EQ(peer->frames[0],
              "{\"method\":\"GetBalance\",\"step\":0,\"params\":{\"responseCode\":\"1001\"},"
              "\"error\":true,\"errorDescription\":\"interrupted\"}\0"s);
    ASSERT_EQ(other->frames.size(), 2u);
    EXPECT_NE(other->frames[0].find("\"errorDescription\":\"busy\""), std::string::npos);
    EXPECT_NE(other->frames[1].find("\"result\":\"true\""), std::string::npos);
}

// The decline is set for call 2, but that call comes while call 1 runs and gets the busy answer
// instead. The three frames are that answer, the interrupted call 1 and the answer to the
// interrupt.
TEST_F(SimTerminalScenario, ARequestAnsweredBusyStillCountsAsACall) {
    auto& t =
        makeTerminal(R"({"Purchase": {"calls": [2], "decline": "0051"}})", std::chrono::hours(1));
    t.onRequest(purchase, peer);  // call 1 runs
    t.onRequest(purchase, peer);  // call 2 meets a busy terminal
    t.onRequest(interrupt, peer);
    ASSERT_EQ(peer->frames.size(), 3u);
    EXPECT_NE(peer->frames[0].find("\"errorDescription\":\"busy\""), std::string::npos);
    t.onRequest(purchase, peer);  // call 3: not named, so the card delay and an approval
    EXPECT_TRUE(t.busy());
}

// Two silent rules would cover an interrupt, one by its method and one by "*", yet it is answered.
// The result is false because nothing was running.
TEST_F(SimTerminalScenario, InterruptsAreNeverShaped) {
    auto& t = makeTerminal(R"({"*": {"silent": true}, "ServiceMessage": {"silent": true}})");
    t.onRequest(interrupt, peer);
    ASSERT_EQ(peer->frames.size(), 1u);
    EXPECT_NE(peer->frames[0].find("\"msgType\":\"interrupt\",\"result\":\"false\""),
              std::string::npos);
    // Being a ServiceMessage is not enough to escape the rules: "identify" is silenced like the
    // info request, so the count stays at 1.
    t.onRequest(jsonEntity{"ServiceMessage", 0, {{"msgType", "identify"}}}, peer);
    t.onRequest(info, peer);
    EXPECT_EQ(peer->frames.size(), 1u);
}

}  // namespace

/*
 * Checks a terminal that has no scenario: what it answers, when, and to which peer. Requests go in
 * through onRequest when already parsed and through onMessage as text, and recording peers keep
 * the frames that come back. Immediate answers are there when the call returns, while a card
 * operation waits on a timer that needs io.run(). Tests that want an operation to stay in progress
 * set a card delay of an hour and either interrupt it or never run io. The fixture builds io and
 * the peers anew for each test.
 */
#include "sim/terminal.hpp"

#include "recording_peer.hpp"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <string>

namespace {

using morva::records::jsonEntity;
using simtest::RecordingPeer;

// The 0x00 that ends a frame is added as a character, because a std::string made from a plain
// literal stops at the first one.
const std::string pingAnswer = std::string(
                                   "{\"method\":\"PingDevice\",\"step\":0,\"params\":{\"code\":"
                                   "\"00\",\"responseCode\":\"0000\"},\"error\":false,"
                                   "\"errorDescription\":\"\"}") +
                               '\0';

// The frame has "error":false for both results: an interrupt that found nothing to cancel is not
// an error, and "result" alone tells the two apart.
std::string interruptAnswer(const char* result) {
    return std::string(
               "{\"method\":\"ServiceMessage\",\"step\":0,\"params\":{\"msgType\":"
               "\"interrupt\",\"result\":\"") +
           result + "\"},\"error\":false,\"errorDescription\":\"\"}" + '\0';
}

const jsonEntity ping{"PingDevice", 0, {}};
const jsonEntity purchase{"Purchase", 0, {{"amount", "100"}}};
const jsonEntity interrupt{"ServiceMessage", 0, {{"msgType", "interrupt"}}};

// Holds one terminal and two peers, so a test can tell an answer sent to the asker from one sent
// to someone else.
class SimTerminal : public ::testing::Test {
  protected:
    // Leaves the scenario at its default, so the answers are the terminal's own. It has to come
    // before any use of the terminal.
    morva::sim::Terminal& makeTerminal(std::chrono::milliseconds cardDelay, bool silent = false) {
        morva::sim::TerminalSettings settings;
        settings.cardDelay = cardDelay;
        settings.silent = silent;
        terminal = std::make_unique<morva::sim::Terminal>(io.get_executor(), settings);
        return *terminal;
    }

    // Comes before the terminal so that it outlives it: members are destroyed in reverse order.
    boost::asio::io_context io;
    std::unique_ptr<morva::sim::Terminal> terminal;
    std::shared_ptr<RecordingPeer> peer = std::make_shared<RecordingPeer>("a");
    std::shared_ptr<RecordingPeer> other = std::make_shared<RecordingPeer>("b");
};

TEST_F(SimTerminal, AnswersAnOrdinaryRequestAtOnce) {
    // With an hour's card delay and no io.run(), a ping that waited like a card operation would
    // leave no frame.
    auto& t = makeTerminal(std::chrono::hours(1));
    t.onRequest(ping, peer);
    ASSERT_EQ(peer->frames.size(), 1u);
    EXPECT_EQ(peer->frames[0], pingAnswer);
}

TEST_F(SimTerminal, ACardOperationAnswersAfterTheCardDelay) {
    auto& t = makeTerminal(std::chrono::milliseconds(20));
    // Taken before the request, so the time measured covers the whole delay.
    auto started = std::chrono::steady_clock::now();
    t.onRequest(purchase, peer);
    EXPECT_TRUE(peer->frames.empty());
    EXPECT_TRUE(t.busy());
    // Returns when no work is left, that is, after the timer has fired and the answer is written.
    io.run();
    // Just a lower bound, since a loaded machine may take longer; steady_clock is not moved by
    // changes of the system time.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(20));
    ASSERT_EQ(peer->frames.size(), 1u);
    EXPECT_NE(peer->frames[0].find("\"method\":\"Purchase\""), std::string::npos);
    EXPECT_NE(peer->frames[0].find("\"amount\":\"100\""), std::string::npos);
    EXPECT_NE(peer->frames[0].find("\"responseCode\":\"0000\""), std::string::npos);
    EXPECT_FALSE(t.busy());
}

// The terminal takes one operation at a time whoever asks: the other peer is refused, and so is
// the peer whose purchase is running, even for a second purchase.
TEST_F(SimTerminal, AnythingButAnInterruptDuringACardOperationIsAnsweredBusy) {
    auto& t = makeTerminal(std::chrono::hours(1));
    t.onRequest(purchase, peer);
    t.onRequest(ping, other);
    t.onRequest(jsonEntity{"ServiceMessage", 0, {{"msgType", "identify"}}}, peer);
    t.onRequest(purchase, peer);
    ASSERT_EQ(other->frames.size(), 1u);
    EXPECT_EQ(other->frames[0],
              std::string("{\"method\":\"PingDevice\",\"step\":0,\"params\":{\"responseCode\":"
                          "\"1002\"},\"error\":true,\"errorDescription\":\"busy\"}") +
                  '\0');
    // Two refusals for two requests. The first purchase has not answered, so it adds no frame.
    ASSERT_EQ(peer->frames.size(), 2u);
    EXPECT_NE(peer->frames[0].find("\"ServiceMessage\""), std::string::npos);
    EXPECT_NE(peer->frames[1].find("\"Purchase\""), std::string::npos);
    for (const auto& frame : peer->frames) {
        EXPECT_NE(frame.find("\"errorDescription\":\"busy\""), std::string::npos);
    }
    // Refusing the others has not ended the operation in progress.
    EXPECT_TRUE(t.busy());
}

// Both frames are written inside onRequest, before io has run at all, so the cancelled operation
// does not wait for its timer to answer.
TEST_F(SimTerminal, AnInterruptCancelsTheCardOperationInProgress) {
    auto& t = makeTerminal(std::chrono::hours(1));
    t.onRequest(purchase, peer);
    t.onRequest(interrupt, peer);
    // The cancelled operation answers first, then the interrupt.
    ASSERT_EQ(peer->frames.size(), 2u);
    EXPECT_EQ(peer->frames[0],
              std::string("{\"method\":\"Purchase\",\"step\":0,\"params\":{\"responseCode\":"
                          "\"1001\"},\"error\":true,\"errorDescription\":\"interrupted\"}") +
                  '\0');
    EXPECT_EQ(peer->frames[1], interruptAnswer("true"));
    EXPECT_FALSE(t.busy());
    // The cancelled timer leaves no work behind and no late answer.
    io.run();
    // A third frame here would mean that the cancelled timer had still completed the purchase.
    EXPECT_EQ(peer->frames.size(), 2u);
    t.onRequest(ping, peer);
    EXPECT_EQ(peer->frames.back(), pingAnswer);
}

// The interrupt comes from another peer, and each gets just the answer to its own request.
TEST_F(SimTerminal, TheInterruptedOperationAnswersWhereItCameFrom) {
    auto& t = makeTerminal(std::chrono::hours(1));
    t.onRequest(purchase, peer);
    t.onRequest(interrupt, other);
    ASSERT_EQ(peer->frames.size(), 1u);
    EXPECT_NE(peer->frames[0].find("\"errorDescription\":\"interrupted\""), std::string::npos);
    ASSERT_EQ(other->frames.size(), 1u);
    EXPECT_EQ(other->frames[0], interruptAnswer("true"));
}

TEST_F(SimTerminal, AnInterruptWithNothingRunningAnswersResultFalse) {
    auto& t = makeTerminal(std::chrono::hours(1));
    t.onRequest(interrupt, peer);
    ASSERT_EQ(peer->frames.size(), 1u);
    EXPECT_EQ(peer->frames[0], interruptAnswer("false"));
}

// The second purchase starts before io has run, so whatever the first timer left queued is handled
// while the new operation is in progress. It must neither end it nor answer for it: the frames are
// the interrupted purchase, the interrupt's answer and one approval.
TEST_F(SimTerminal, AnOperationStartedAfterAnInterruptCompletesNormally) {
    auto& t = makeTerminal(std::chrono::milliseconds(10));
    t.onRequest(purchase, peer);
    t.onRequest(interrupt, peer);
    t.onRequest(purchase, peer);
    io.run();
    ASSERT_EQ(peer->frames.size(), 3u);
    EXPECT_NE(peer->frames[2].find("\"responseCode\":\"0000\""), std::string::npos);
    EXPECT_NE(peer->frames[2].find("\"error\":false"), std::string::npos);
}

// The silent setting covers the ping, the card operation, the interrupt and text that cannot be
// read. Running io shows that no delayed answer follows either.
TEST_F(SimTerminal, SilentTerminalAnswersNothing) {
    auto& t = makeTerminal(std::chrono::milliseconds(1), true);
    t.onRequest(ping, peer);
    t.onRequest(purchase, peer);
    t.onRequest(interrupt, peer);
    t.onMessage("not json", peer);
    io.run();
    EXPECT_TRUE(peer->frames.empty());
}

TEST_F(SimTerminal, EmptyMessagesAreIgnoredAndUnreadableOnesRefused) {
    auto& t = makeTerminal(std::chrono::hours(1));
    // An empty message gets no answer at all, not even an error.
    t.onMessage("", peer);
    EXPECT_TRUE(peer->frames.empty());
    t.onMessage("{\"method\":", peer);
    ASSERT_EQ(peer->frames.size(), 1u);
    EXPECT_NE(peer->frames[0].find("\"error\":true"), std::string::npos);
    // The check stops at the colon, so the reason that follows may be worded freely.
    EXPECT_NE(peer->frames[0].find("\"errorDescription\":\"malformed request: "),
              std::string::npos);
}

TEST_F(SimTerminal, ReadsTheFramesTheBridgeWrites) {
    auto& t = makeTerminal(std::chrono::hours(1));
    // The text has no "params" and still gets the same answer as the ping built with an empty
    // parameter map.
    t.onMessage("{\"method\":\"PingDevice\",\"step\":0}", peer);
    // The PrintHTML document ends in a line feed.
    t.onMessage("{\"method\":\"PrintHTML\",\"step\":0,\"params\":{\"html\":\"<b>&</b>\"}}\n", peer);
    ASSERT_EQ(peer->frames.size(), 2u);
    EXPECT_EQ(peer->frames[0], pingAnswer);
    EXPECT_NE(peer->frames[1].find("\"method\":\"PrintHTML\""), std::string::npos);
    EXPECT_NE(peer->frames[1].find("\"error\":false"), std::string::npos);
}

}  // namespace

// The link dropped again and again in the middle of long frames while pipelined requests
// keep coming: whatever a connection carries, the terminal never gets a frame's tail alone.

#include "tests/e2e/eth/bridge_fixture.hpp"

#include <map>

namespace ethe2e {
namespace {

// The i-th request's data, which the terminal receives byte for byte: its number, then
// padding to a length that divides no read of the terminal.
std::string longData(std::size_t i) {
    return std::to_string(i) + ":" + std::string(250007 + 91291 * (i % 5), 'x');
}

std::string customJson(const std::string& data) {
    return R"({"method":"CustomJSON","step":0,"data":")" + data + R"("})";
}

// Frames longer than what a connection's send buffer takes at once, so that a drop often
// finds the bridge in the middle of writing one.
class EthLinkDrops : public ServingBridge {};

TEST_F(EthLinkDrops, FramesCutByADropAreWrittenAgainWholeOnTheNextConnection) {
    testsupport::WsClient ecr;
    connectEcr(ecr);
    // Each link connection ends once the terminal has read this much: inside some frame.
    constexpr std::size_t cut = 1000003;
    terminal_->closeLinksAfter(cut);

    // Bursts of requests, one after the other: a burst fills the outbox, frames go out while
    // the link drops under them and is re-established; requests that come meanwhile are
    // refused as busy, those beyond the outbox's bound as "Write queue full", the others end
    // with their "Wrote" line, written or not.
    constexpr std::size_t rounds = 12;
    constexpr std::size_t burst = 5;
    std::map<std::string, std::size_t> numberOf;
    for (std::size_t i = 0; i < rounds * burst; ++i) {
        numberOf[longData(i)] = i;
    }
    for (std::size_t round = 0; round < rounds; ++round) {
        for (std::size_t i = round * burst; i < (round + 1) * burst; ++i) {
            ASSERT_FALSE(ecr.sendText(customJson(longData(i)), 20s));
        }
        // The burst is done when neither the link nor the bridge's console moves for a while.
        ASSERT_TRUE(terminal_->waitUntil(
            [&] {
                const auto before = terminal_->connections();
                const auto bytes = bridge_->out().size();
                std::this_thread::sleep_for(300ms);
                return terminal_->connections() == before && bridge_->out().size() == bytes;
            },
            60s));
    }
    terminal_->closeLinksAfter(0);
    const std::size_t drops = terminal_->connections() - link_;
    auto mark = bridge_->mark(Stream::err);
    const std::string last = "last:" + std::string(3000, 'z');
    bool lastArrived = false;
    // The connection standing now may have been cut at the very end: the next one serves.
    for (int attempt = 0; attempt < 5 && !lastArrived; ++attempt) {
        ASSERT_FALSE(ecr.sendText(customJson(last), 20s));
        lastArrived = terminal_->waitUntil(
            [&] {
                for (std::size_t c = link_; c < terminal_->connections(); ++c) {
                    if (terminal_->received(c).find(last + '\0') != std::string::npos) {
                        return true;
                    }
                }
                return false;
            },
            5s);
    }
    ASSERT_TRUE(lastArrived) << bridge_->err().substr(mark);
    EXPECT_GT(drops, 20u) << "the link should have been dropped many times";

    // Per connection: every 0x00 ends one whole request exactly as sent; numbers only grow,
    // within a connection and from one to the next (a frame cut by a drop may head the next
    // connection, whole); what follows the last 0x00 is the start of a request. A frame's
    // tail written alone on a new connection would be a message that is no request.
    std::size_t whole = 0;
    long previous = -1;
    for (std::size_t c = link_; c < terminal_->connections(); ++c) {
        const std::string bytes = terminal_->received(c);
        std::size_t at = 0;
        long lastOnThis = -1;
        for (auto end = bytes.find('\0'); end != std::string::npos;
             at = end + 1, end = bytes.find('\0', at)) {
            const std::string message = bytes.substr(at, end - at);
            if (message.rfind("last:", 0) == 0) {
                EXPECT_EQ(message, last);
                continue;
            }
            auto found = numberOf.find(message);
            ASSERT_NE(found, numberOf.end())
                << "connection " << c
                << " got a message that is no whole request: " << message.substr(0, 40) << "... ("
                << message.size() << " bytes)";
            const long number = static_cast<long>(found->second);
            EXPECT_GT(number, lastOnThis) << "twice or out of order on connection " << c;
            EXPECT_GT(number, previous) << "out of order from connection " << c - 1 << " to " << c;
            lastOnThis = number;
            previous = number;
            ++whole;
        }
        const std::string tail = bytes.substr(at);
        if (!tail.empty()) {
            const auto colon = tail.find(':');
            ASSERT_NE(colon, std::string::npos) << "connection " << c << " ends in a frame's tail";
            const std::string head = tail.substr(0, colon);
            ASSERT_TRUE(head == "last" ||
                        (!head.empty() && head.size() < 3 &&
                         head.find_first_not_of("0123456789") == std::string::npos))
                << "connection " << c << " ends in a part that starts no request";
            if (head != "last") {
                EXPECT_EQ(longData(std::stoul(head)).compare(0, tail.size(), tail), 0);
            }
        }
    }
    EXPECT_GT(whole, 10u) << "whole frames reached the terminal between the drops";
    RecordProperty("drops", std::to_string(drops));
}

}  // namespace
}  // namespace ethe2e

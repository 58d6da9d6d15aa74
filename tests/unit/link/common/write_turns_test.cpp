#include "link/common/write_turns.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Clock = links::WriteTurns::Clock;
using Turn = links::WriteTurns::Turn;

// Writers that each wait for their turn, note it, hold it until told and then leave.
struct Writers {
    asio::io_context io;
    links::WriteTurns turns{io.get_executor(), 3, 100};
    std::string order;
    std::vector<bool> release = std::vector<bool>(8, false);

    void spawn(int id, std::size_t bytes, Clock::duration patience = 1h) {
        asio::co_spawn(
            io,
            [this, id, bytes, patience]() -> asio::awaitable<void> {
                Turn turn(turns, bytes);
                if (!co_await turn.waitForTurn(Clock::now() + patience)) {
                    order += 'x';
                    co_return;
                }
                order += static_cast<char>('0' + id);
                co_await turn.waitForSignal([this, id] { return release[id]; });
            },
            asio::detached);
    }
    void settle() {
        io.restart();
        io.run_for(20ms);
    }
};

TEST(WriteTurns, OnlyTheFirstWritesAndTheNextFollowsInArrivalOrder) {
    Writers w;
    w.spawn(0, 1);
    w.spawn(1, 1);
    w.spawn(2, 1);
    w.settle();
    EXPECT_EQ(w.order, "0") << "the others wait while the first holds its turn";
    w.release[0] = true;
    w.turns.wakeFirst();
    w.settle();
    EXPECT_EQ(w.order, "01");
    w.release[1] = true;
    w.turns.wakeFirst();
    w.settle();
    EXPECT_EQ(w.order, "012");
    w.release[2] = true;
    w.turns.wakeFirst();
    w.settle();
    EXPECT_EQ(w.turns.waitingFrames(), 0u);
    EXPECT_EQ(w.turns.waitingBytes(), 0u);
}

// A writer that gives up leaves its place without disturbing those before or after it.
TEST(WriteTurns, AWaitThatPassesItsDeadlineGivesUpInPlace) {
    Writers w;
    w.spawn(0, 1);
    w.spawn(1, 1, 5ms);
    w.spawn(2, 1);
    w.settle();
    EXPECT_EQ(w.order, "0x");
    EXPECT_EQ(w.turns.waitingFrames(), 2u);
    w.release[0] = true;
    w.turns.wakeFirst();
    w.settle();
    EXPECT_EQ(w.order, "0x2");
    w.release[2] = true;
    w.turns.wakeFirst();
    w.settle();
}

TEST(WriteTurns, BoundsCountFramesAndTheBytesBehindTheFirst) {
    asio::io_context io;
    links::WriteTurns turns(io.get_executor(), 3, 100);
    EXPECT_FALSE(turns.full(1000)) << "a frame that finds none waiting is always taken";
    Turn first(turns, 1000);
    EXPECT_FALSE(turns.full(100)) << "the first one's bytes do not count";
    EXPECT_TRUE(turns.full(101));
    Turn second(turns, 60);
    EXPECT_FALSE(turns.full(40));
    EXPECT_TRUE(turns.full(41));
    Turn third(turns, 1);
    EXPECT_TRUE(turns.full(0)) << "three frames wait: the count is reached";
    second.leave();
    EXPECT_FALSE(turns.full(99));
    first.leave();
    EXPECT_TRUE(third.first());
    EXPECT_FALSE(turns.full(100));
    EXPECT_EQ(turns.waitingFrames(), 1u);
}

TEST(WriteTurns, ProductionBoundsAndTheirConsoleLine) {
    EXPECT_EQ(links::maxWaitingFrames, 256u);
    EXPECT_EQ(links::maxWaitingBytes, 4u << 20);
    EXPECT_EQ(links::queueFullLine(),
              "Write queue full (256 frames or 4 MB wait for the terminal): frame not written\n");
}

}  // namespace

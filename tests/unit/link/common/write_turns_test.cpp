#include "link/common/write_turns.hpp"

#include <gtest/gtest.h>

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Clock = morva::link::WriteTurns::Clock;
using Turn = morva::link::WriteTurns::Turn;

// Writers that each wait for their turn, note it, hold it until told and then leave.
struct Writers {
    asio::io_context io;
    morva::link::WriteTurns turns{io.get_executor(), 3, 100};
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
    morva::link::WriteTurns turns(io.get_executor(), 3, 100);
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

// The ECR's reader waits for room while the count is reached: until a frame leaves, or for
// the grace once, after which it goes on at once (and its frames are refused) until the queue
// has had room again.
TEST(WriteTurns, WaitForRoomEndsWithRoomOrOnceAfterTheGrace) {
    asio::io_context io;
    morva::link::WriteTurns turns(io.get_executor(), 2, 100);
    std::string log;
    auto waitOnce = [&](Clock::duration grace, char mark) {
        asio::co_spawn(
            io,
            [&turns, &log, grace, mark]() -> asio::awaitable<void> {
                co_await turns.waitForRoom(grace);
                log += mark;
            },
            asio::detached);
    };
    auto settle = [&](Clock::duration time = 20ms) {
        io.restart();
        io.run_for(time);
    };
    auto first = std::make_unique<Turn>(turns, 1);
    waitOnce(1h, 'a');
    settle();
    EXPECT_EQ(log, "a") << "room for one more: no wait";

    Turn second(turns, 1);
    waitOnce(1h, 'b');
    settle();
    EXPECT_EQ(log, "a") << "the count is reached: it waits";
    first.reset();
    settle();
    EXPECT_EQ(log, "ab") << "a frame left: room again";

    Turn third(turns, 1);
    const auto start = Clock::now();
    waitOnce(30ms, 'c');
    settle(200ms);
    EXPECT_EQ(log, "abc");
    EXPECT_GE(Clock::now() - start, 30ms);
    waitOnce(1h, 'd');
    settle();
    EXPECT_EQ(log, "abcd") << "the grace is spent: no second wait while still full";

    third.leave();
    Turn fourth(turns, 1);
    waitOnce(1h, 'e');
    settle();
    EXPECT_EQ(log, "abcd") << "room came and went: the next wait has its grace again";
    second.leave();
    settle();
    EXPECT_EQ(log, "abcde");
}

TEST(WriteTurns, ProductionBoundsAndTheirConsoleLine) {
    EXPECT_EQ(morva::link::maxWaitingFrames, 256u);
    EXPECT_EQ(morva::link::maxWaitingBytes, 4u << 20);
    EXPECT_EQ(morva::link::roomGrace, 100ms);
    EXPECT_EQ(morva::link::queueFullLine(),
              "Write queue full (256 frames or 4 MB wait for the terminal): frame not written\n");
}

}  // namespace

// The first writer's gathered write takes the ready frames right behind it and no frame past
// one that is not ready; the bytes beyond its own frame go to those frames in order, and a
// frame the write ended inside keeps the count of its bytes that went out, and where.
TEST(WriteTurns, AGatheredWriteCarriesTheReadyFramesBehindInOrder) {
    asio::io_context io;
    morva::link::WriteTurns turns(io.get_executor(), 8, 1000);
    const std::string a(10, 'a'), b(20, 'b'), c(30, 'c'), d(40, 'd'), e(50, 'e');
    Turn ta(turns, a.size()), tb(turns, b.size()), tc(turns, c.size()), td(turns, d.size()),
        te(turns, e.size());
    ta.offer(asio::buffer(a));
    tb.offer(asio::buffer(b));
    tc.offer(asio::buffer(c));
    // td is not ready (its echo still waits): te, although ready, may not pass it.
    te.offer(asio::buffer(e));

    std::array<asio::const_buffer, 8> buffers;
    buffers[0] = asio::buffer(a);
    EXPECT_EQ(ta.gatherBehind(buffers, 1), 2u);
    EXPECT_EQ(buffers[1].data(), b.data());
    EXPECT_EQ(buffers[2].data(), c.data());

    const int connection = 0;
    // The write took a, b and 7 bytes of c.
    ta.carryBehind(b.size() + 7, &connection);
    EXPECT_TRUE(tb.complete());
    EXPECT_EQ(tb.carried(), b.size());
    EXPECT_FALSE(tc.complete());
    EXPECT_EQ(tc.carried(), 7u);
    EXPECT_EQ(tc.carriedOn(), &connection);
    EXPECT_EQ(td.carried(), 0u);
    EXPECT_EQ(te.carried(), 0u);
    // A frame partly carried is not gathered again: its writer goes on with its rest.
    EXPECT_EQ(ta.gatherBehind(buffers, 1), 0u);

    // Room for only one more buffer: only the first ready frame is taken.
    std::array<asio::const_buffer, 2> two;
    EXPECT_EQ(tc.gatherBehind(two, 1), 0u) << "td is not ready";
    td.offer(asio::buffer(d));
    EXPECT_EQ(tc.gatherBehind(two, 1), 1u);
    EXPECT_EQ(two[1].data(), d.data());
}

#include "link/common/outbox.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using morva::link::Outbox;
using morva::link::OutboxSettings;
using morva::link::SlotEvent;
using Clock = Outbox::Clock;
using namespace std::chrono_literals;
using namespace std::string_literals;

// A connection that takes at most `room` bytes until it is given more, records every write
// (its bytes and how many buffers it carried) and can be told to fail, or to hold its next
// write until it is given room.
class FakeConnection final : public morva::link::OutboxConnection {
  public:
    explicit FakeConnection(asio::io_context& io) : writable_(io) {}

    asio::awaitable<std::pair<error_code, std::size_t>> write(
        std::span<const asio::const_buffer> buffers) override {
        ++writes;
        buffersPerWrite.push_back(buffers.size());
        if (stall) {
            writable_.expires_at(Clock::time_point::max());
            (void)co_await writable_.async_wait(asio::as_tuple(asio::use_awaitable));
            stall = false;
        }
        if (fail) {
            co_return std::pair{fail, std::size_t{0}};
        }
        std::size_t n = 0;
        for (const auto& b : buffers) {
            const std::size_t take = std::min(room, b.size());
            received.append(static_cast<const char*>(b.data()), take);
            room -= take;
            n += take;
            if (take < b.size()) {
                co_return std::pair{error_code(asio::error::would_block), n};
            }
        }
        co_return std::pair{error_code{}, n};
    }
    asio::awaitable<error_code> waitWritable() override {
        writable_.expires_at(Clock::time_point::max());
        auto [ec] = co_await writable_.async_wait(asio::as_tuple(asio::use_awaitable));
        (void)ec;
        co_return closed ? error_code(asio::error::operation_aborted) : error_code{};
    }
    void close() override {
        closed = true;
        writable_.cancel();
    }
    void giveRoom(std::size_t bytes) {
        room += bytes;
        writable_.cancel();
    }

    std::size_t room = std::size_t(-1);
    std::string received;
    int writes = 0;
    std::vector<std::size_t> buffersPerWrite;
    bool closed = false;
    bool stall = false;
    error_code fail;

  private:
    asio::steady_timer writable_;
};

struct Fixture {
    asio::io_context io;
    OutboxSettings settings{};
    std::unique_ptr<Outbox> outbox;
    std::vector<SlotEvent> events;
    std::vector<Outbox::Slot*> slots;

    Outbox& make() {
        outbox = std::make_unique<Outbox>(io.get_executor(), settings);
        return *outbox;
    }
    void spin() {
        io.restart();
        io.run_for(20ms);
    }
    // A request that reserves its slot now, becomes ready when told and records its events
    // until the frame is written or gone.
    struct Request {
        Outbox::Slot slot;
        std::vector<SlotEvent> events;
        bool finished = false;
    };
    std::shared_ptr<Request> request(std::string frame, Clock::duration patience = 1h) {
        auto r = std::make_shared<Request>();
        r->slot = outbox->reserve(std::move(frame));
        asio::co_spawn(
            io,
            [r, patience]() -> asio::awaitable<void> {
                for (;;) {
                    SlotEvent e = co_await r->slot.wait(Clock::now() + patience);
                    r->events.push_back(e);
                    if (e == SlotEvent::written || e == SlotEvent::noConnection ||
                        e == SlotEvent::deadline) {
                        break;
                    }
                }
                r->finished = true;
            },
            asio::detached);
        return r;
    }
};

TEST(Outbox, OrderIsTheOrderOfReservationAndReadyFramesGoInOneWrite) {
    Fixture f;
    auto& outbox = f.make();
    auto conn = std::make_shared<FakeConnection>(f.io);
    outbox.attach(conn);
    auto a = f.request("a\0"s);
    auto b = f.request("bb\0"s);
    auto c = f.request("ccc\0"s);
    c->slot.ready();
    b->slot.ready();
    f.spin();
    EXPECT_EQ(conn->received, "") << "nothing behind a frame that is not ready goes first";
    a->slot.ready();
    f.spin();
    EXPECT_EQ(conn->received, "a\0bb\0ccc\0"s);
    EXPECT_EQ(conn->buffersPerWrite, std::vector<std::size_t>{3}) << "one gathered write";
    for (auto* r : {a.get(), b.get(), c.get()}) {
        EXPECT_TRUE(r->finished);
        EXPECT_EQ(r->events, std::vector<SlotEvent>{SlotEvent::written});
    }
    EXPECT_EQ(outbox.waitingFrames(), 0u);
}

// A partly written frame is finished on the connection that has its start, however many
// waits for room it takes; nothing of it goes twice.
TEST(Outbox, APartlyWrittenFrameIsFinishedOnItsConnection) {
    Fixture f;
    auto& outbox = f.make();
    auto conn = std::make_shared<FakeConnection>(f.io);
    conn->room = 3;
    outbox.attach(conn);
    const std::string frame("0123456789\0", 11);
    auto r = f.request(frame);
    auto behind = f.request("next\0"s);
    r->slot.ready();
    behind->slot.ready();
    f.spin();
    EXPECT_EQ(conn->received, "012");
    EXPECT_EQ(r->slot.written(), 3u);
    conn->giveRoom(4);
    f.spin();
    conn->giveRoom(100);
    f.spin();
    EXPECT_EQ(conn->received, frame + std::string("next\0", 5));
    EXPECT_TRUE(r->finished && behind->finished);
}

// The new connection comes from the same allocation as the old one (a fake factory that
// hands out the same object again, as an allocator may): it is a new connection all the same,
// and the frame whose start went on the old one is written again whole.
TEST(Outbox, ANewConnectionAtTheOldAddressGetsTheFrameWhole) {
    Fixture f;
    f.settings.connectionWait = 1h;
    auto& outbox = f.make();
    auto conn = std::make_shared<FakeConnection>(f.io);
    auto factory = [&] {
        conn->received.clear();
        conn->closed = false;
        conn->room = std::size_t(-1);
        return conn;  // the same address every time
    };
    conn->room = 4;
    const std::uint64_t first = outbox.attach(conn);
    const std::string frame("start-and-tail\0", 15);
    auto r = f.request(frame);
    r->slot.ready();
    f.spin();
    ASSERT_EQ(conn->received, "star");
    // The reader loses the connection and closes it; the next connect gets the same object.
    outbox.detach(first);
    conn->close();
    f.spin();
    auto again = factory();
    const std::uint64_t second = outbox.attach(again);
    EXPECT_EQ(again.get(), conn.get());
    EXPECT_NE(second, first);
    f.spin();
    EXPECT_EQ(again->received, frame) << "the whole frame from its start, never its tail alone";
    EXPECT_EQ(r->events.back(), SlotEvent::written);
}

TEST(Outbox, AGivenUpFrameLeavesItsPartWithItsConnection) {
    Fixture f;
    auto& outbox = f.make();
    auto conn = std::make_shared<FakeConnection>(f.io);
    conn->room = 2;
    outbox.attach(conn);
    auto partial = f.request("partial\0"s);
    auto behind = f.request("behind\0"s);
    auto notReady = f.request("late\0"s);
    partial->slot.ready();
    behind->slot.ready();
    f.spin();
    // Not started: it leaves, nothing of it on the connection.
    EXPECT_TRUE(notReady->slot.withdraw());
    EXPECT_FALSE(conn->closed);
    // Started: the connection goes with its part.
    EXPECT_TRUE(partial->slot.withdraw());
    EXPECT_TRUE(conn->closed);
    EXPECT_FALSE(outbox.connected());
    EXPECT_EQ(conn->received, "pa");
    auto next = std::make_shared<FakeConnection>(f.io);
    outbox.attach(next);
    f.spin();
    EXPECT_EQ(next->received, std::string("behind\0", 7)) << "the next frame heads the next one";
}

// Without a connection frames wait for one no longer than the wait for a connection, counted
// from the loss; when none comes again they end at once, and so do later ones.
TEST(Outbox, TheWaitForAConnectionHasADeadline) {
    Fixture f;
    f.settings.connectionWait = 150ms;
    auto& outbox = f.make();
    auto conn = std::make_shared<FakeConnection>(f.io);
    const auto generation = outbox.attach(conn);
    outbox.detach(generation);
    const auto lost = Clock::now();
    auto r = f.request("x\0"s);
    r->slot.ready();
    while (!r->finished && Clock::now() - lost < 5s) {
        f.spin();
    }
    EXPECT_GE(Clock::now() - lost, 150ms);
    EXPECT_EQ(r->events, std::vector<SlotEvent>{SlotEvent::noConnection});
    EXPECT_EQ(outbox.waitingFrames(), 0u);

    f.settings.connectionWait = 1h;
    auto& second = f.make();
    auto waiting = f.request("y\0"s);
    waiting->slot.ready();
    f.spin();
    EXPECT_FALSE(waiting->finished);
    second.endConnections();
    f.spin();
    EXPECT_EQ(waiting->events, std::vector<SlotEvent>{SlotEvent::noConnection});
    auto later = f.request("z\0"s);
    f.spin();
    EXPECT_EQ(later->events, std::vector<SlotEvent>{SlotEvent::noConnection});
}

// Serial-like settings: one frame a write, and a failed write ends its frame with the error;
// with retries the writer tries the same frame again and the request hears of each failure.
TEST(Outbox, FailedWritesEndTheFrameOrAreTriedAgain) {
    {
        Fixture f;
        f.settings.gather = 1;
        auto& outbox = f.make();
        auto conn = std::make_shared<FakeConnection>(f.io);
        outbox.attach(conn);
        auto a = f.request("a\0"s);
        auto b = f.request("b\0"s);
        a->slot.ready();
        b->slot.ready();
        f.spin();
        EXPECT_EQ(conn->buffersPerWrite, (std::vector<std::size_t>{1, 1}));
        conn->fail = asio::error::broken_pipe;
        auto c = f.request("c\0"s);
        c->slot.ready();
        f.spin();
        EXPECT_EQ(c->events.front(), SlotEvent::writeFailed);
        EXPECT_EQ(c->slot.failure(), asio::error::broken_pipe);
        EXPECT_EQ(outbox.waitingFrames(), 0u);
    }
    {
        Fixture f;
        f.settings.retryFailedWrites = true;
        f.settings.retryPause = 5ms;
        auto& outbox = f.make();
        auto conn = std::make_shared<FakeConnection>(f.io);
        conn->fail = asio::error::broken_pipe;
        outbox.attach(conn);
        auto a = f.request("again\0"s);
        a->slot.ready();
        while (a->events.size() < 2) {
            f.spin();
        }
        conn->fail = {};
        while (!a->finished) {
            f.spin();
        }
        EXPECT_EQ(conn->received, std::string("again\0", 6));
        EXPECT_EQ(a->events.back(), SlotEvent::written);
        EXPECT_GE(conn->writes, 3);
    }
}

TEST(Outbox, BoundsCountFramesAndTheBytesBehindTheFirst) {
    Fixture f;
    f.settings.frameLimit = 3;
    f.settings.byteLimit = 100;
    auto& outbox = f.make();
    EXPECT_FALSE(outbox.full(1000)) << "a frame that finds none waiting is always taken";
    auto first = outbox.reserve(std::string(1000, 'f'));
    EXPECT_FALSE(outbox.full(100));
    EXPECT_TRUE(outbox.full(101));
    auto second = outbox.reserve(std::string(60, 's'));
    auto third = outbox.reserve(std::string(10, 't'));
    EXPECT_TRUE(outbox.crowded());
    EXPECT_TRUE(outbox.full(1));
    third.refuse();
    EXPECT_FALSE(outbox.crowded());
    EXPECT_EQ(outbox.waitingBytes(), 1060u);
    EXPECT_EQ(morva::link::queueFullLine(),
              "Write queue full (256 frames or 4 MB wait for the terminal): frame not written\n");
    EXPECT_EQ(morva::link::maxWaitingFrames, 256u);
    EXPECT_EQ(morva::link::maxWaitingBytes, std::size_t{4} << 20);
    EXPECT_EQ(morva::link::roomGrace, 100ms);
}

// The ECR's reader waits for room: until a frame leaves, or once per full spell for the grace.
TEST(Outbox, WaitForRoomEndsWithRoomOrOnceAfterTheGrace) {
    Fixture f;
    f.settings.frameLimit = 2;
    auto& outbox = f.make();
    auto a = std::make_unique<Outbox::Slot>(outbox.reserve("a"));
    auto b = std::make_unique<Outbox::Slot>(outbox.reserve("b"));
    std::vector<Clock::duration> waited;
    auto wait = [&](Clock::duration grace) {
        asio::co_spawn(
            f.io,
            [&, grace]() -> asio::awaitable<void> {
                auto start = Clock::now();
                co_await outbox.waitForRoom(grace);
                waited.push_back(Clock::now() - start);
            },
            asio::detached);
    };
    wait(50ms);
    f.io.run_for(10ms);
    a.reset();  // a frame leaves: room
    f.spin();
    ASSERT_EQ(waited.size(), 1u);
    EXPECT_LT(waited[0], 40ms);
    auto c = outbox.reserve("c");
    wait(50ms);
    while (waited.size() < 2) {
        f.spin();
    }
    EXPECT_GE(waited[1], 50ms) << "full for the whole grace";
    wait(50ms);
    f.spin();
    ASSERT_EQ(waited.size(), 3u);
    EXPECT_LT(waited[2], 40ms) << "the grace is spent until the outbox has had room again";
}

// The requests' waits share one timer, set for the earliest of them: a later request with an
// earlier deadline sets it sooner, a wait that ends before its deadline (its frame written)
// leaves it set, and each firing sets it for the next deadline still waiting.
TEST(Outbox, OneTimerWakesEveryWaitAtItsOwnDeadline) {
    Fixture f;
    auto& outbox = f.make();
    auto conn = std::make_shared<FakeConnection>(f.io);
    outbox.attach(conn);
    const auto start = Clock::now();
    auto written = f.request("w\0"s, 500ms);
    auto late = f.request("late\0"s, 1s);
    auto early = f.request("early\0"s, 40ms);
    std::optional<Clock::duration> earlyEnded;
    std::optional<Clock::duration> lateEnded;
    while (!late->finished && Clock::now() - start < 10s) {
        f.io.restart();
        f.io.run_one_for(20ms);
        if (early->finished && !earlyEnded) {
            earlyEnded = Clock::now() - start;
            // Woken by the writer long before the deadline the timer is now set for.
            written->slot.ready();
        }
        if (late->finished && !lateEnded) {
            lateEnded = Clock::now() - start;
        }
    }
    EXPECT_EQ(written->events, std::vector<SlotEvent>{SlotEvent::written});
    EXPECT_EQ(early->events, std::vector<SlotEvent>{SlotEvent::deadline});
    EXPECT_EQ(late->events, std::vector<SlotEvent>{SlotEvent::deadline});
    ASSERT_TRUE(earlyEnded && lateEnded);
    EXPECT_GE(*earlyEnded, 40ms);
    EXPECT_LT(*earlyEnded, 400ms) << "not held until the deadline the timer was set for first";
    EXPECT_GE(*lateEnded, 1s);
    EXPECT_EQ(conn->received, std::string("w\0", 2));
}

// The deadline passes while the writer is in the write of the frame: the request hears it then
// (not when the write returns), cannot take the frame back, and hears when it is written.
TEST(Outbox, ADeadlineThatPassesDuringTheWriteIsHeardAtOnce) {
    Fixture f;
    auto& outbox = f.make();
    auto conn = std::make_shared<FakeConnection>(f.io);
    conn->stall = true;
    outbox.attach(conn);
    Outbox::Slot slot = outbox.reserve("held\0"s);
    std::vector<SlotEvent> events;
    std::optional<bool> withdrawn;
    bool finished = false;
    asio::co_spawn(
        f.io,
        [&]() -> asio::awaitable<void> {
            slot.ready();
            events.push_back(co_await slot.wait(Clock::now() + 30ms));
            withdrawn = slot.withdraw();
            events.push_back(co_await slot.wait(Clock::time_point::max()));
            finished = true;
        },
        asio::detached);
    while (events.empty()) {
        f.spin();
    }
    EXPECT_EQ(events, std::vector<SlotEvent>{SlotEvent::deadline});
    EXPECT_EQ(withdrawn, std::optional<bool>(false)) << "a frame in a write stays";
    EXPECT_EQ(conn->writes, 1);
    conn->giveRoom(0);
    f.spin();
    EXPECT_TRUE(finished);
    EXPECT_EQ(events, (std::vector<SlotEvent>{SlotEvent::deadline, SlotEvent::written}));
    EXPECT_EQ(conn->received, std::string("held\0", 5));
}

// The outbox goes while requests wait. When the io_context runs again each hears
// noConnection, and a wait begun afterwards hears it at once; when it never runs again its
// destruction destroys the suspended requests without resuming them.
TEST(Outbox, WaitsPendingWhenTheOutboxGoes) {
    {
        Fixture f;
        f.settings.connectionWait = 1h;
        f.make();
        auto connected = std::make_shared<FakeConnection>(f.io);
        f.outbox->attach(connected);
        auto notReady = f.request("a\0"s);
        f.spin();
        f.outbox->detach(f.outbox->generation());
        auto noConnection = f.request("b\0"s);
        noConnection->slot.ready();
        f.spin();
        ASSERT_FALSE(notReady->finished || noConnection->finished);
        f.outbox.reset();
        f.spin();
        EXPECT_EQ(notReady->events, std::vector<SlotEvent>{SlotEvent::noConnection});
        EXPECT_EQ(noConnection->events, std::vector<SlotEvent>{SlotEvent::noConnection});
        std::optional<SlotEvent> after;
        asio::co_spawn(
            f.io,
            [&]() -> asio::awaitable<void> {
                after = co_await notReady->slot.wait(Clock::now() + 1h);
            },
            asio::detached);
        f.spin();
        EXPECT_EQ(after, std::optional<SlotEvent>(SlotEvent::noConnection));
    }
    {
        auto io = std::make_unique<asio::io_context>();
        auto outbox = std::make_unique<Outbox>(io->get_executor());
        auto conn = std::make_shared<FakeConnection>(*io);
        outbox->attach(conn);
        // What the suspended request's frame holds: it goes when the frame is destroyed.
        auto held = std::make_shared<int>(0);
        std::weak_ptr<int> watch = held;
        bool resumed = false;
        auto slot = std::make_shared<Outbox::Slot>(outbox->reserve("c\0"s));
        asio::co_spawn(
            *io,
            [slot, held = std::move(held), &resumed]() -> asio::awaitable<void> {
                (void)co_await slot->wait(Clock::now() + 1h);
                resumed = true;
            },
            asio::detached);
        io->run_for(20ms);
        ASSERT_FALSE(watch.expired());
        outbox.reset();
        slot.reset();
        // The connection's timer belongs to the io_context: it goes first.
        conn.reset();
        io.reset();
        EXPECT_FALSE(resumed);
        EXPECT_TRUE(watch.expired()) << "the suspended request is destroyed, not left behind";
    }
}

// A wait bound to a cancellation slot ends when it is cancelled, as any Asio operation does;
// the request's frame leaves with it.
TEST(Outbox, ACancelledWaitEndsAtOnce) {
    Fixture f;
    auto& outbox = f.make();
    auto conn = std::make_shared<FakeConnection>(f.io);
    outbox.attach(conn);
    auto slot = std::make_shared<Outbox::Slot>(outbox.reserve("never ready\0"s));
    asio::cancellation_signal cancel;
    std::optional<std::exception_ptr> ended;
    asio::co_spawn(
        f.io, [slot]() -> asio::awaitable<void> { (void)co_await slot->wait(Clock::now() + 1h); },
        asio::bind_cancellation_slot(cancel.slot(),
                                     [&](std::exception_ptr e) { ended = std::move(e); }));
    f.spin();
    ASSERT_FALSE(ended);
    cancel.emit(asio::cancellation_type::terminal);
    f.spin();
    ASSERT_TRUE(ended);
    ASSERT_TRUE(*ended);
    try {
        std::rethrow_exception(*ended);
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(e.code(), asio::error::operation_aborted);
    }
    slot.reset();
    EXPECT_EQ(outbox.waitingFrames(), 0u);
}

// The requests of one gathered write are resumed after the writer is done with the batch, in
// the order of their frames; the fault of one of them does not keep the others waiting.
TEST(Outbox, WrittenRequestsResumeInTheirOrderAfterTheWriter) {
    Fixture f;
    auto& outbox = f.make();
    auto conn = std::make_shared<FakeConnection>(f.io);
    outbox.attach(conn);
    std::vector<std::string> resumed;
    std::vector<std::unique_ptr<Outbox::Slot>> slots;
    for (const char* name : {"a", "b", "c"}) {
        slots.push_back(std::make_unique<Outbox::Slot>(outbox.reserve(std::string(name) + '\0')));
        Outbox::Slot& slot = *slots.back();
        asio::co_spawn(
            f.io,
            [&slot, &resumed, name]() -> asio::awaitable<void> {
                (void)co_await slot.wait(Clock::now() + 1h);
                resumed.push_back(name);
                if (resumed.size() == 1) {
                    throw std::runtime_error("fault in the first");
                }
            },
            [](const std::exception_ptr& fault) {
                if (fault) {
                    std::rethrow_exception(fault);
                }
            });
    }
    f.io.restart();
    f.io.poll();
    slots[2]->ready();
    slots[1]->ready();
    slots[0]->ready();
    EXPECT_TRUE(resumed.empty()) << "not on the caller's stack";
    f.io.restart();
    EXPECT_THROW(f.io.run_for(20ms), std::runtime_error);
    EXPECT_EQ(conn->buffersPerWrite, std::vector<std::size_t>{3});
    f.spin();
    EXPECT_EQ(resumed, (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace

// The link's echoes through the platform's client: the echoes of requests that arrive together
// go out as one burst and each gets its own reply; closing ends the echoes of a burst that has
// not gone out yet, and the next echo opens the socket again.

#include "link/eth/reachability.hpp"
#include "tests/support/icmp_responder.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using morva::platform::EchoResult;

// Each echo in its own coroutine, all started in one turn of the io_context, as a burst of
// requests starts theirs.
void startEchoes(asio::io_context& io, morva::link::eth::Reachability& echo,
                 std::vector<EchoResult>& results, std::chrono::milliseconds limit) {
    for (auto& result : results) {
        asio::co_spawn(
            io,
            [](morva::link::eth::Reachability& e, std::chrono::milliseconds t, EchoResult& out)
                -> asio::awaitable<void> { out = co_await e.echo(t); }(echo, limit, result),
            asio::detached);
    }
}

std::string wrongOf(const std::vector<EchoResult>& results, bool wantSent) {
    std::string wrong;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const EchoResult& r = results[i];
        const bool right =
            wantSent ? r.sent && r.answered && r.roundTrip.count() > 0 : !r.sent && !r.answered;
        if (!right || r.prepareError || r.socketError) {
            wrong += " echo " + std::to_string(i) + (r.sent ? " sent" : " not sent") +
                     (r.answered ? " answered;" : " unanswered;");
        }
    }
    return wrong;
}

TEST(PlatformReachability, EchoesOfRequestsThatArriveTogetherAreEachAnswered) {
    if (!testsupport::canOpenEchoSocket()) {
        GTEST_SKIP() << "this user may open neither a raw nor a datagram ICMP socket";
    }
    asio::io_context io;
    morva::link::eth::PlatformReachability echo(io.get_executor());
    echo.setHost("127.0.0.1");
    // One alone, a small burst, one that fills a send, and more than one send takes.
    for (std::size_t count : {1u, 2u, 32u, 150u}) {
        std::vector<EchoResult> results(count);
        startEchoes(io, echo, results, 5000ms);
        io.restart();
        io.run();
        EXPECT_EQ(wrongOf(results, true), "") << count << " echoes";
    }
}

TEST(PlatformReachability, ClosingEndsTheEchoesOfABurstNotSentYet) {
    if (!testsupport::canOpenEchoSocket()) {
        GTEST_SKIP() << "this user may open neither a raw nor a datagram ICMP socket";
    }
    asio::io_context io;
    morva::link::eth::PlatformReachability echo(io.get_executor());
    echo.setHost("127.0.0.1");
    std::vector<EchoResult> results(5);
    startEchoes(io, echo, results, 60000ms);
    // Runs after every echo above has joined the burst, before the burst goes out.
    asio::post(io, [&] { echo.close(); });
    const auto start = std::chrono::steady_clock::now();
    io.run();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the echoes waited for their limit";
    EXPECT_EQ(wrongOf(results, false), "");

    std::vector<EchoResult> again(1);
    startEchoes(io, echo, again, 5000ms);
    io.restart();
    io.run();
    EXPECT_EQ(wrongOf(again, true), "") << "after close";
}

}  // namespace

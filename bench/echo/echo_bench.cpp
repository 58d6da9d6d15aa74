// echo_bench: the cost of the link's reachability echo to 127.0.0.1, one echo client kept
// for all echoes against a one-off echo (its own resolve and socket) each time, and many
// echoes at once on one client. Prints p50/p90/p99 of the round trip and echoes per second.
//   echo_bench [COUNT]

#include "platform/icmp_echo.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

void report(const char* name, std::vector<double> us, Clock::duration total) {
    if (us.empty()) {
        std::printf("%-28s no echo answered\n", name);
        return;
    }
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[static_cast<std::size_t>(q * (us.size() - 1))]; };
    const double seconds = std::chrono::duration<double>(total).count();
    std::printf("%-28s p50 %7.1f us  p90 %7.1f us  p99 %7.1f us  %9.0f echoes/s  (%zu answered)\n",
                name, at(0.5), at(0.9), at(0.99), static_cast<double>(us.size()) / seconds,
                us.size());
}

// count echoes, `parallel` at a time, each from `echo`; the time of each from its call.
void run(const char* name, int count, int parallel,
         const std::function<asio::awaitable<morva::platform::EchoResult>()>& echo) {
    asio::io_context io;
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(count));
    int started = 0;
    std::function<void()> next;
    next = [&] {
        if (started == count) {
            return;
        }
        ++started;
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                auto begin = Clock::now();
                morva::platform::EchoResult r = co_await echo();
                if (r.answered) {
                    us.push_back(
                        std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
                }
                next();
            },
            asio::detached);
    };
    auto begin = Clock::now();
    for (int i = 0; i < parallel; ++i) {
        next();
    }
    io.run();
    report(name, us, Clock::now() - begin);
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::stoi(argv[1]) : 20000;
    for (int round = 0; round < 3; ++round) {
        std::printf("round %d, %d echoes each\n", round + 1, count);
        run("one-off echo, sequential", count, 1,
            [] { return morva::platform::echoOnce("127.0.0.1", 2000ms); });
        // run() makes an io_context of its own: the client is made on it by the first echo.
        std::shared_ptr<morva::platform::EchoClient> client;
        run("one client, sequential", count, 1,
            [&]() -> asio::awaitable<morva::platform::EchoResult> {
                if (!client) {
                    client = std::make_shared<morva::platform::EchoClient>(
                        co_await asio::this_coro::executor);
                    client->setHost("127.0.0.1");
                }
                co_return co_await client->echo(2000ms);
            });
        client.reset();
        run("one client, 64 at once", count, 64,
            [&]() -> asio::awaitable<morva::platform::EchoResult> {
                if (!client) {
                    client = std::make_shared<morva::platform::EchoClient>(
                        co_await asio::this_coro::executor);
                    client->setHost("127.0.0.1");
                }
                co_return co_await client->echo(2000ms);
            });
        client.reset();
    }
    return 0;
}

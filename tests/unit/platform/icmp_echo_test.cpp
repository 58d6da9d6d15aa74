#include "platform/icmp_echo.hpp"
#include "tests/support/icmp_responder.hpp"
#include "tests/support/private_network.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/icmp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

std::vector<morva::platform::EchoResult> echoAll(const std::vector<std::string>& hosts,
                                                 std::chrono::milliseconds timeout) {
    asio::io_context io;
    std::vector<morva::platform::EchoResult> results(hosts.size());
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        asio::co_spawn(
            io,
            [](std::string host, std::chrono::milliseconds t,
               morva::platform::EchoResult& out) -> asio::awaitable<void> {
                out = co_await morva::platform::echoOnce(std::move(host), t);
            }(hosts[i], timeout, results[i]),
            asio::detached);
    }
    io.run();
    return results;
}

TEST(IcmpEcho, NameThatDoesNotResolveIsAPrepareError) {
    auto results = echoAll({""}, 500ms);
    EXPECT_TRUE(results[0].prepareError) << "an empty host name must not resolve";
    EXPECT_FALSE(results[0].sent);
    EXPECT_FALSE(results[0].answered);
}

TEST(IcmpEcho, LoopbackAnswers) {
    if (!testsupport::canOpenEchoSocket()) {
        GTEST_SKIP() << "this user may open neither a raw nor a datagram ICMP socket";
    }
    auto results = echoAll({"127.0.0.1"}, 2000ms);
    EXPECT_FALSE(results[0].prepareError) << results[0].prepareError.message();
    EXPECT_TRUE(results[0].sent);
    EXPECT_TRUE(results[0].answered);
}

// Every concurrent echo sees every reply on a raw socket; each must find its own and none
// may take another's (or its own request, which loopback also delivers) for an answer.
TEST(IcmpEcho, ConcurrentEchoesEachGetTheirOwnReply) {
    if (!testsupport::canOpenEchoSocket()) {
        GTEST_SKIP() << "this user may open neither a raw nor a datagram ICMP socket";
    }
    std::vector<std::string> hosts(24, "127.0.0.1");
    auto results = echoAll(hosts, 2000ms);
    for (const auto& r : results) {
        EXPECT_TRUE(r.sent);
        EXPECT_TRUE(r.answered);
    }
}

// 127.0.0.1 as a name works the same: "localhost" resolves without the network.
TEST(IcmpEcho, LocalhostByName) {
    if (!testsupport::canOpenEchoSocket()) {
        GTEST_SKIP() << "this user may open neither a raw nor a datagram ICMP socket";
    }
    auto results = echoAll({"localhost"}, 2000ms);
    EXPECT_FALSE(results[0].prepareError) << results[0].prepareError.message();
    EXPECT_TRUE(results[0].answered);
}

// Runs body in a child process (so that the namespace and identity it takes stay there) and
// returns what it reported: an empty string for success, else what went wrong.
std::string inChild(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return "pipe failed";
    }
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string report = body();
        [[maybe_unused]] auto n = ::write(fds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char chunk[512];
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) {
        report.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "the child process did not end normally";
    }
    return report;
}

// In a network namespace of its own (the ping group range is kept per namespace), with the
// given range, as user nobody: "answered", "not sent", "unanswered", "prepare error", or
// what failed on the way.
std::string echoAsNobody(const char* pingGroupRange) {
    return inChild([&]() -> std::string {
        std::string error = testsupport::enterPrivateNetwork();
        if (error.empty()) {
            error = testsupport::writeSysctl("net.ipv4.ping_group_range", pingGroupRange);
        }
        if (!error.empty()) {
            return error;
        }
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            return "cannot become nobody";
        }
        auto r = echoAll({"127.0.0.1"}, 2000ms)[0];
        return r.prepareError ? "prepare error"
               : !r.sent      ? "not sent"
               : !r.answered  ? "unanswered"
                              : "answered";
    });
}

TEST(IcmpEcho, WithoutRootTheUnprivilegedDatagramSocketIsUsed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a network namespace and then drop to nobody";
    }
    EXPECT_EQ(echoAsNobody("0 2147483647"), "answered");
    // A range that admits nobody: no socket can be opened, so no echo is sent.
    EXPECT_EQ(echoAsNobody("1 0"), "not sent");
}

std::size_t openFds() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

// Echoes on one client, all started at once; each with its own time limit.
std::vector<morva::platform::EchoResult> echoOnOneClient(
    asio::io_context& io, morva::platform::EchoClient& client,
    const std::vector<std::chrono::milliseconds>& limits) {
    std::vector<morva::platform::EchoResult> results(limits.size());
    for (std::size_t i = 0; i < limits.size(); ++i) {
        asio::co_spawn(
            io,
            [](morva::platform::EchoClient& c, std::chrono::milliseconds t,
               morva::platform::EchoResult& out) -> asio::awaitable<void> {
                out = co_await c.echo(t);
            }(client, limits[i], results[i]),
            asio::detached);
    }
    io.restart();
    io.run();
    return results;
}

enum class Waits { afterTheSend, beforeIt };

// Echoes prepared together and handed to the client in one send, as the link hands over a
// burst; each waits on its own, from after the send or (as the link's requests do) from
// before it. afterSend is posted once the burst is out.
std::vector<morva::platform::EchoResult> burstOnOneClient(
    asio::io_context& io, morva::platform::EchoClient& client,
    const std::vector<std::chrono::milliseconds>& limits,
    const std::function<void()>& afterSend = {}, Waits waits = Waits::afterTheSend) {
    using Echo = std::shared_ptr<morva::platform::EchoClient::Echo>;
    std::vector<morva::platform::EchoResult> results(limits.size());
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            std::vector<Echo> burst;
            std::vector<std::size_t> of;
            for (std::size_t i = 0; i < limits.size(); ++i) {
                auto prepared = co_await client.prepare(limits[i]);
                if (!prepared.echo) {
                    results[i] = prepared.failure;
                    continue;
                }
                burst.push_back(prepared.echo);
                of.push_back(i);
            }
            auto startWaits = [&] {
                for (std::size_t k = 0; k < burst.size(); ++k) {
                    asio::co_spawn(
                        io,
                        [](morva::platform::EchoClient& c, Echo echo,
                           morva::platform::EchoResult& out) -> asio::awaitable<void> {
                            out = co_await c.wait(std::move(echo));
                        }(client, burst[k], results[of[k]]),
                        asio::detached);
                }
            };
            if (waits == Waits::beforeIt) {
                startWaits();
            }
            client.send(burst);
            if (afterSend) {
                asio::post(io, afterSend);
            }
            if (waits == Waits::afterTheSend) {
                startWaits();
            }
        },
        asio::detached);
    io.restart();
    io.run();
    return results;
}

std::string describe(const std::vector<morva::platform::EchoResult>& results, bool wantAnswered) {
    std::string wrong;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const auto& r = results[i];
        if (r.prepareError || r.socketError || !r.sent || r.answered != wantAnswered ||
            (r.answered && r.roundTrip <= std::chrono::nanoseconds::zero())) {
            wrong += " echo " + std::to_string(i) + (r.sent ? " sent" : " not sent") +
                     (r.answered ? " answered" : " unanswered") + ";";
        }
    }
    return wrong;
}

// " echo i;" for each result that `wrong` picks.
std::string echoesWhere(const std::vector<morva::platform::EchoResult>& results,
                        const std::function<bool(const morva::platform::EchoResult&)>& wrong) {
    std::string picked;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (wrong(results[i])) {
            picked += " echo " + std::to_string(i) + ";";
        }
    }
    return picked;
}

// One socket for the whole client, however many echoes wait at once: after them the process
// holds exactly one descriptor more than before the client, and none more once it is closed.
TEST(EchoClient, ManyConcurrentEchoesAreAllAnsweredOverOneSocket) {
    if (!testsupport::canOpenEchoSocket()) {
        GTEST_SKIP() << "this user may open neither a raw nor a datagram ICMP socket";
    }
    asio::io_context io;
    // The io_context opens its own descriptors with its first timer or socket.
    asio::steady_timer warmUp(io);
    const std::size_t before = openFds();
    morva::platform::EchoClient client(io.get_executor());
    client.setHost("127.0.0.1");
    auto results = echoOnOneClient(io, client, std::vector(200, std::chrono::milliseconds(5000)));
    EXPECT_EQ(describe(results, true), "");
    // The same in bursts, each handed over in one send (the sending thread's).
    for (std::size_t size : {2u, 3u, 32u, 200u}) {
        results = burstOnOneClient(io, client, std::vector(size, std::chrono::milliseconds(5000)));
        EXPECT_EQ(describe(results, true), "") << "a burst of " << size;
    }
    EXPECT_EQ(openFds(), before + 1);
    client.close();
    EXPECT_EQ(openFds(), before);
}

// An echo whose reply is back by the time its send returns (loopback, like a near terminal)
// resumes its waiter within that send: the request goes on before anything the io_context
// had queued, and its answer costs no turn of the io_context. Loopback's reply is nearly
// always back by then; a few tries allow for the one that is not (a busy machine may hand
// the reply's delivery to another thread), where the waiter resumes when it is read.
TEST(EchoClient, AnEchoAnsweredAtItsSendResumesItsWaiterWithinTheSend) {
    if (!testsupport::canOpenEchoSocket()) {
        GTEST_SKIP() << "this user may open neither a raw nor a datagram ICMP socket";
    }
    asio::io_context io;
    morva::platform::EchoClient client(io.get_executor());
    client.setHost("127.0.0.1");
    std::string order;
    for (int attempt = 0; attempt < 10 && order != "answered sent turn "; ++attempt) {
        order.clear();
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                auto prepared = co_await client.prepare(2000ms);
                if (!prepared.echo) {
                    order = "not prepared";
                    co_return;
                }
                asio::co_spawn(
                    io,
                    [&, echo = prepared.echo]() -> asio::awaitable<void> {
                        auto result = co_await client.wait(echo);
                        order += result.answered ? "answered " : "unanswered ";
                    },
                    asio::detached);
                asio::post(io, [&] { order += "turn "; });
                client.send(std::vector{prepared.echo});
                order += "sent ";
            },
            asio::detached);
        io.restart();
        io.run();
    }
    EXPECT_EQ(order, "answered sent turn ");
}

// Sequential echoes reuse the socket, and echoOnce leaves nothing open behind it.
TEST(EchoClient, OpenDescriptorsUnchangedAfterManyEchoes) {
    if (!testsupport::canOpenEchoSocket()) {
        GTEST_SKIP() << "this user may open neither a raw nor a datagram ICMP socket";
    }
    asio::io_context io;
    morva::platform::EchoClient client(io.get_executor());
    client.setHost("127.0.0.1");
    ASSERT_EQ(describe(echoOnOneClient(io, client, {2000ms}), true), "");
    const std::size_t afterFirst = openFds();
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(describe(echoOnOneClient(io, client, {2000ms}), true), "") << "echo " << i;
    }
    EXPECT_EQ(openFds(), afterFirst);

    const std::size_t beforeOnce = openFds();
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(echoAll({"127.0.0.1"}, 2000ms)[0].answered) << "echoOnce " << i;
    }
    EXPECT_EQ(openFds(), beforeOnce);
}

// A host that does not resolve fails each echo it affects; naming another host mends it.
TEST(EchoClient, EachEchoToAHostThatDoesNotResolveIsAPrepareError) {
    asio::io_context io;
    morva::platform::EchoClient client(io.get_executor());
    client.setHost("");
    for (int i = 0; i < 3; ++i) {
        auto r = echoOnOneClient(io, client, {500ms})[0];
        EXPECT_TRUE(r.prepareError) << "echo " << i;
        EXPECT_FALSE(r.sent);
    }
    if (!testsupport::canOpenEchoSocket()) {
        GTEST_SKIP() << "this user may open neither a raw nor a datagram ICMP socket";
    }
    client.setHost("localhost");
    EXPECT_EQ(describe(echoOnOneClient(io, client, {2000ms}), true), "");
    client.setHost("");
    EXPECT_TRUE(echoOnOneClient(io, client, {500ms})[0].prepareError);
}

// The replies of the responder in a private network decide; each case runs in a child.
struct ResponderCase {
    std::string name;
    testsupport::IcmpResponderOptions responder;
    std::vector<std::chrono::milliseconds> limits;
    std::vector<bool> answered;
};

TEST(EchoClient, RepliesInAnyOrderReachTheirOwnEchoWithinItsLimit) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root for a private network and a raw ICMP responder";
    }
    const std::vector<ResponderCase> cases = {
        {"replies last first",
         {.reverseBatch = 32, .reverseHold = 5000ms},
         std::vector(32, std::chrono::milliseconds(10000)),
         std::vector(32, true)},
        {"0-2 ms jitter",
         {.jitter = 2000us},
         std::vector(100, std::chrono::milliseconds(5000)),
         std::vector(100, true)},
        {"a late reply misses the short limit only",
         {.delay = 300ms},
         {20ms, 5000ms, 20ms, 5000ms},
         {false, true, false, true}},
        {"no replies", {.silent = true}, {50ms, 80ms}, {false, false}},
    };
    for (const auto& c : cases) {
        std::string report = inChild([&]() -> std::string {
            std::string error = testsupport::enterPrivateNetworkWithoutKernelEcho();
            if (!error.empty()) {
                return error;
            }
            testsupport::IcmpResponder responder(c.responder);
            asio::io_context io;
            morva::platform::EchoClient client(io.get_executor());
            client.setHost("127.0.0.1");
            auto results = echoOnOneClient(io, client, c.limits);
            std::string wrong;
            for (std::size_t i = 0; i < results.size(); ++i) {
                if (!results[i].sent || results[i].answered != c.answered[i]) {
                    wrong += " echo " + std::to_string(i) +
                             (results[i].answered ? " answered;" : " unanswered;");
                }
            }
            if (responder.requestsSeen() != c.limits.size()) {
                wrong +=
                    " the responder saw " + std::to_string(responder.requestsSeen()) + " requests;";
            }
            return wrong;
        });
        EXPECT_EQ(report, "") << c.name;
    }
}

// Waits that began before their send (as the link's requests wait) keep their time limit:
// unanswered, they end at it, neither sooner nor never.
TEST(EchoClient, AWaitBegunBeforeItsSendEndsAtItsLimit) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root for a private network where no echo is answered";
    }
    for (std::size_t count : {1u, 5u}) {
        std::string report = inChild([&]() -> std::string {
            std::string error = testsupport::enterPrivateNetworkWithoutKernelEcho();
            if (!error.empty()) {
                return error;
            }
            testsupport::IcmpResponder responder({.silent = true});
            asio::io_context io;
            morva::platform::EchoClient client(io.get_executor());
            client.setHost("127.0.0.1");
            const auto start = std::chrono::steady_clock::now();
            auto results =
                burstOnOneClient(io, client, std::vector(count, 200ms), {}, Waits::beforeIt);
            const auto waited = std::chrono::steady_clock::now() - start;
            std::string wrong = echoesWhere(results, [](const morva::platform::EchoResult& r) {
                return !r.sent || r.answered;
            });
            if (waited < 200ms || waited > 5s) {
                wrong +=
                    " waited " +
                    std::to_string(
                        std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()) +
                    " ms;";
            }
            return wrong;
        });
        EXPECT_EQ(report, "") << count << " echoes";
    }
}

// A request the kernel refuses to send (no route in a network with loopback only) ends its
// echo at once, not sent: alone (sent where it was asked) or in a burst handed over in one
// send (sent by the client's sending thread).
TEST(EchoClient, ARefusedSendEndsItsEchoAtOnce) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root for a private network without routes";
    }
    for (std::size_t count : {1u, 5u}) {
        std::string report = inChild([&]() -> std::string {
            std::string error = testsupport::enterPrivateNetwork();
            if (!error.empty()) {
                return error;
            }
            asio::io_context io;
            morva::platform::EchoClient client(io.get_executor());
            client.setHost("10.255.0.1");
            const auto start = std::chrono::steady_clock::now();
            auto results = count == 1 ? echoOnOneClient(io, client, std::vector(count, 30000ms))
                                      : burstOnOneClient(io, client, std::vector(count, 30000ms));
            if (std::chrono::steady_clock::now() - start > 10s) {
                return "the echoes waited for their time limit";
            }
            return echoesWhere(results, [](const morva::platform::EchoResult& r) {
                return r.sent || r.answered || r.socketError;
            });
        });
        EXPECT_EQ(report, "") << count << " echoes";
    }
}

// Echoes still waiting when the client is closed or destroyed end at once, unanswered.
TEST(EchoClient, ClosingEndsWaitingEchoes) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root for a private network where no echo is answered";
    }
    for (bool inABurst : {false, true}) {
        for (bool destroy : {false, true}) {
            std::string report = inChild([&]() -> std::string {
                std::string error = testsupport::enterPrivateNetworkWithoutKernelEcho();
                if (!error.empty()) {
                    return error;
                }
                asio::io_context io;
                auto client = std::make_unique<morva::platform::EchoClient>(io.get_executor());
                client->setHost("127.0.0.1");
                auto end = [&] {
                    if (destroy) {
                        client.reset();
                    } else {
                        client->close();
                    }
                };
                const auto start = std::chrono::steady_clock::now();
                std::vector<morva::platform::EchoResult> results(5);
                if (inABurst) {
                    // Five in one send: the sending thread's.
                    results = burstOnOneClient(io, *client, std::vector(5, 60000ms), end);
                } else {
                    for (auto& result : results) {
                        asio::co_spawn(
                            io,
                            [](morva::platform::EchoClient& c,
                               morva::platform::EchoResult& out) -> asio::awaitable<void> {
                                out = co_await c.echo(60000ms);
                            }(*client, result),
                            asio::detached);
                    }
                    // Runs while the echoes above wait.
                    asio::post(io, end);
                    io.run();
                }
                if (std::chrono::steady_clock::now() - start > 30s) {
                    return "the echoes waited for their time limit";
                }
                // Whether a request was out yet when the socket closed is up to the moment;
                // none is answered and none waits.
                return echoesWhere(results, [](const morva::platform::EchoResult& r) {
                    return r.answered || r.prepareError || r.socketError;
                });
            });
            EXPECT_EQ(report, "") << (inABurst ? "in a burst, " : "alone, ")
                                  << (destroy ? "destroyed" : "closed");
        }
    }
}

// A client named a numeric address holds its socket from then on: when the process later has
// no descriptor left, its echoes still go out.
TEST(EchoClient, NumericHostKeepsItsSocketWhenNoDescriptorIsLeft) {
    if (!testsupport::canOpenEchoSocket()) {
        GTEST_SKIP() << "this user may open neither a raw nor a datagram ICMP socket";
    }
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own for its checks (it "
                    "reports every object as of the wrong type when none is left)";
#endif
    std::string report = inChild([]() -> std::string {
        asio::io_context io;
        // One echo on another client first: the io_context opens its own descriptors.
        {
            morva::platform::EchoClient warmUp(io.get_executor());
            warmUp.setHost("127.0.0.1");
            if (!describe(echoOnOneClient(io, warmUp, {2000ms}), true).empty()) {
                return "the first echo was not answered";
            }
        }
        morva::platform::EchoClient client(io.get_executor());
        client.setHost("127.0.0.1");
        // The pipe for the report is open already; the limit sits just above the highest
        // descriptor, and copies of one fill any gaps below it.
        const rlimit limit{openFds() + 16, openFds() + 16};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            return "setrlimit failed";
        }
        while (::dup(0) >= 0) {
        }
        std::string wrong = describe(echoOnOneClient(io, client, {2000ms, 2000ms}), true);
        const int extra = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (extra >= 0 || errno != EMFILE) {
            wrong += " the limit left room for another descriptor;";
        }
        return wrong;
    });
    EXPECT_EQ(report, "");
}

}  // namespace

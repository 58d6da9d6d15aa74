#include "platform/icmp_echo.hpp"

#include <gtest/gtest.h>

#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/icmp.hpp>
#include <fstream>

#include <vector>

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Whether this process can send an echo at all: a raw socket (root) or an unprivileged
// datagram socket admitted by net.ipv4.ping_group_range.
bool canPing() {
    int fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    }
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

std::vector<platform::EchoResult> echoAll(const std::vector<std::string>& hosts,
                                          std::chrono::milliseconds timeout) {
    asio::io_context io;
    std::vector<platform::EchoResult> results(hosts.size());
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        asio::co_spawn(
            io,
            [](std::string host, std::chrono::milliseconds t,
               platform::EchoResult& out) -> asio::awaitable<void> {
                out = co_await platform::echoOnce(std::move(host), t);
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
    if (!canPing()) {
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
    if (!canPing()) {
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
    if (!canPing()) {
        GTEST_SKIP() << "this user may open neither a raw nor a datagram ICMP socket";
    }
    auto results = echoAll({"localhost"}, 2000ms);
    EXPECT_FALSE(results[0].prepareError) << results[0].prepareError.message();
    EXPECT_TRUE(results[0].answered);
}

// In a child process: a network namespace of its own (the ping group range is kept per
// namespace), loopback up, the given range, then the identity of user nobody. Returns the
// child's exit status: 0 answered, 1 not sent, 2 sent but unanswered, 3 prepare error,
// 10+ set-up failures.
int echoAsNobody(const char* pingGroupRange) {
    pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNET) != 0) {
            ::_exit(10);
        }
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        ifreq ifr{};
        std::snprintf(ifr.ifr_name, IFNAMSIZ, "lo");
        if (fd < 0 || ::ioctl(fd, SIOCGIFFLAGS, &ifr) != 0) {
            ::_exit(11);
        }
        ifr.ifr_flags |= IFF_UP;
        if (::ioctl(fd, SIOCSIFFLAGS, &ifr) != 0) {
            ::_exit(12);
        }
        ::close(fd);
        {
            std::ofstream range("/proc/sys/net/ipv4/ping_group_range");
            range << pingGroupRange << "\n";
            if (!range) {
                ::_exit(13);
            }
        }
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(14);
        }
        auto r = echoAll({"127.0.0.1"}, 2000ms)[0];
        ::_exit(r.prepareError ? 3 : !r.sent ? 1 : !r.answered ? 2 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(IcmpEcho, WithoutRootTheUnprivilegedDatagramSocketIsUsed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a network namespace and then drop to nobody";
    }
    EXPECT_EQ(echoAsNobody("0 2147483647"), 0) << "the datagram socket echo was not answered";
    // A range that admits nobody: no socket can be opened, so no echo is sent.
    EXPECT_EQ(echoAsNobody("1 0"), 1);
}

}  // namespace

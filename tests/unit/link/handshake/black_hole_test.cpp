// A real connect attempt that gets no answer, in a network namespace of its own (Linux).

#include "bridge/diag/log.hpp"
#include "fakes.hpp"
#include "link/eth/link_handle.hpp"
#include "link/eth/tcp_probe.hpp"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace handshake_test;

// Probes a host that drops every packet: real connect attempts, each of which times out.
void probeIntoBlackHole() {
    if (::unshare(CLONE_NEWNET) != 0 ||
        std::system("ip link set lo up && ip route add 10.77.0.0/16 dev lo") != 0) {
        std::fprintf(stderr, "no namespace\n");
        std::exit(3);
    }
    asio::io_context ioc;
    std::atomic<bool> reconnecting{false};
    morva::link::eth::TcpLinkHandle link;
    morva::link::eth::TcpTimings timings;
    timings.pauseAfterFailedConnect = 20ms;
    timings.connectAttempt = 200ms;
    timings.connectLimit = 500ms;
    morva::link::eth::TcpEnv env{"10.77.0.1:2000", reconnecting, link, nullptr, timings};
    // The child stands for the program, which writes the fatal line of a failed probe.
    if (auto fatal = run(ioc, morva::link::eth::connectionProbe(env)).fatal) {
        morva::diag::fatal(*fatal);
    }
    std::exit(0);
}

TEST(ConnectTcpDeathTest, AttemptToABlackHoleTimesOut) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root for a network namespace";
    }
    if (std::system("command -v ip >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs the ip command (iproute2) to route into a black hole";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The namespace is the child's alone.
    EXPECT_EXIT(probeIntoBlackHole(), testing::ExitedWithCode(1),
                "^([0-9/: ]+Timeout error\n){2,3}[0-9/: ]+Device detection error: connection "
                "timeout\n$");
}

}  // namespace

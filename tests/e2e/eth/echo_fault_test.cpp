// The reachability echo of the Ethernet link under faults: a process short of descriptors,
// and echoes answered with jitter (in a private network, by a user-space responder).

#include "tests/e2e/eth/bridge_fixture.hpp"
#include "tests/support/icmp_responder.hpp"
#include "tests/support/private_network.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ethe2e {
namespace {

using namespace std::string_literals;

std::string purchase(int n) {
    return R"({"method":"Purchase","step":0,"params":{"amount":")" + std::to_string(n) +
           R"(","discount":"0","facepay":"0","merchantId":"M"}})";
}
std::string refund(int n) {
    return R"({"method":"Refund","step":0,"params":{"amount":")" + std::to_string(n) +
           R"(","discount":"0","merchantId":"M","rrn":"R)" + std::to_string(n) + R"("}})";
}

// Plain connections that never send their upgrade request: each holds one descriptor of the
// bridge while it waits for the handshake.
class IdleConnections {
  public:
    IdleConnections() = default;
    ~IdleConnections() {
        for (int fd : fds_) {
            ::close(fd);
        }
    }
    IdleConnections(const IdleConnections&) = delete;
    IdleConnections& operator=(const IdleConnections&) = delete;

    // Returns why a connection could not be made, or an empty string.
    std::string open(std::uint16_t port, int n) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < n; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                return "socket: " + std::to_string(errno);
            }
            fds_.push_back(fd);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
                return "connect " + std::to_string(i) + ": " + std::to_string(errno);
            }
        }
        return {};
    }

  private:
    std::vector<int> fds_;
};

// The bridge as ServingBridge starts it, through a shell that first lowers its descriptor
// limit.
class EthEchoUnderFdLimit : public ServingBridge {
  protected:
    void SetUp() override {
        if (!testsupport::canOpenEchoSocket()) {
            GTEST_SKIP() << "this user may open neither a raw nor a datagram ICMP socket";
        }
        terminal_ = std::make_unique<FakeTerminal>();
        wsp_ = testsupport::freeTcpPortText();
        testsupport::ProcessOptions options;
        options.program = "/bin/sh";
        options.args = {"-c",
                        "ulimit -n 256 && exec \"$0\" \"$@\"",
                        MORVA_ETH_BINARY,
                        "-ip",
                        "127.0.0.1",
                        "-port",
                        terminal_->portText(),
                        "-wsp",
                        wsp_};
        options.workingDir = dir_.path();
        bridge_ = std::make_unique<testsupport::Process>(options);
        ASSERT_TRUE(waitForLinkReader(*bridge_)) << bridge_->err();
        ASSERT_TRUE(terminal_->waitConnections(3, 20s));
    }
};

// A few hundred handshakes that wait hold every descriptor the bridge may have; a request of
// the ECR that is already connected must still get its echo and reach the terminal.
TEST_F(EthEchoUnderFdLimit, RequestReachesTheTerminalWhileHandshakesHoldTheDescriptors) {
    testsupport::WsClient ecr;
    connectEcr(ecr);
    IdleConnections idle;
    ASSERT_EQ(idle.open(static_cast<std::uint16_t>(std::stoi(wsp_)), 300), "");

    const std::string frame = purchase(1) + "\0"s;
    auto outMark = bridge_->mark(Stream::out);
    ASSERT_FALSE(ecr.sendText(purchase(1)));
    EXPECT_EQ(linkBytes(0, frame.size()), frame);
    EXPECT_TRUE(bridge_->waitFor(Stream::out, "Wrote " + std::to_string(frame.size()) + " bytes.\n",
                                 10s, outMark))
        << bridge_->out().substr(outMark) << bridge_->err();
}

// The bridge in a private network where a user-space responder answers its echoes.
class EthEchoJitter : public ServingBridge {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root for a private network and a raw ICMP responder";
        }
        network_ = std::make_unique<testsupport::PrivateNetworkScope>();
        ASSERT_EQ(network_->error(), "");
        testsupport::IcmpResponderOptions jitter;
        jitter.jitter = 2000us;
        responder_ = std::make_unique<testsupport::IcmpResponder>(jitter);
        startServing();
    }
    std::unique_ptr<testsupport::PrivateNetworkScope> network_;
    std::unique_ptr<testsupport::IcmpResponder> responder_;
};

// Under 0-2 ms of echo jitter, 200 Purchase/Refund pairs sent back to back (up to 50 pairs
// ahead of the terminal) reach it in the order the ECR sent them, each frame whole.
TEST_F(EthEchoJitter, PurchaseRefundPairsKeepTheirOrder) {
    constexpr int pairs = 200;
    // Pairs sent ahead of the terminal: 100 frames wait at most, inside the link's bound of
    // 256 (beyond it a frame is refused by design, and the bridge reads faster than 2 ms
    // echoes let frames out).
    constexpr int ahead = 50;
    testsupport::WsClient ecr;
    connectEcr(ecr);
    std::string expected;
    std::vector<std::size_t> sentUpTo;
    for (int i = 0; i < pairs; ++i) {
        if (i >= ahead) {
            ASSERT_TRUE(terminal_->waitReceived(link_, sentUpTo[i - ahead], 10s))
                << "pair " << i - ahead << " did not reach the terminal\n"
                << bridge_->out();
        }
        ASSERT_FALSE(ecr.sendText(purchase(i)));
        ASSERT_FALSE(ecr.sendText(refund(i)));
        expected += purchase(i) + "\0"s + refund(i) + "\0"s;
        sentUpTo.push_back(expected.size());
    }
    const std::string received = linkBytes(0, expected.size(), 60s);
    if (received == expected) {
        return;
    }
    // Which pairs came Refund first.
    int reordered = 0;
    int missing = 0;
    for (int i = 0; i < pairs; ++i) {
        auto p = received.find(purchase(i) + "\0"s);
        auto r = received.find(refund(i) + "\0"s);
        missing += (p == std::string::npos ? 1 : 0) + (r == std::string::npos ? 1 : 0);
        if (r != std::string::npos && (p == std::string::npos || r < p)) {
            ++reordered;
        }
    }
    ADD_FAILURE() << reordered << " of " << pairs << " pairs reached the terminal Refund first; "
                  << missing << " frames did not arrive whole (echo requests seen: "
                  << responder_->requestsSeen() << ", answered: " << responder_->repliesSent()
                  << ")\n"
                  << bridge_->out() << bridge_->err();
}

}  // namespace
}  // namespace ethe2e

// Link loss, reconnection, a stalled terminal and a terminal that stops answering pings.

#include "tests/e2e/eth/bridge_fixture.hpp"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fstream>

namespace ethe2e {
namespace {

using namespace std::string_literals;

// Starts the bridge only when the test says so (and how).
class EthLinkLoss : public ServingBridge {
  protected:
    void SetUp() override {}

    // The index of the connection the newest link reader holds.
    std::size_t newestLink() const { return terminal_->connections() - 1; }

    // True when some connection from `from` on received `bytes`.
    bool anyReceived(std::size_t from, const std::string& bytes) const {
        for (std::size_t i = from; i < terminal_->connections(); ++i) {
            if (terminal_->received(i).find(bytes) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

// The terminal closes the link and is slow to take the next connection: the bridge logs the
// loss, refuses requests while it reconnects, then reads and writes on a new connection.
TEST_F(EthLinkLoss, ReconnectsAfterTheTerminalClosesTheLink) {
    // An accept queue of one: with it filled, the reconnection's connect gets no answer
    // until the terminal accepts again.
    FakeTerminalOptions options;
    options.backlog = 0;
    ASSERT_NO_FATAL_FAILURE(startServing(options));
    testsupport::WsClient ecr;
    connectEcr(ecr);
    const std::string before = R"({"method":"GetBalance","step":0})"
                               "\0"s;
    ASSERT_FALSE(ecr.sendText(R"({"method":"GetBalance","step":0})"));
    EXPECT_EQ(linkBytes(0, before.size()), before);

    terminal_->pauseAccepting();
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket filler(io);
    filler.connect({boost::asio::ip::make_address("127.0.0.1"), terminal_->port()});

    auto mark = bridge_->mark(Stream::err);
    terminal_->close(link_);
    auto readLine = bridge_->waitForLine(Stream::err, "conn.Read:", 10s, mark);
    ASSERT_TRUE(readLine) << bridge_->err();
    EXPECT_NE(readLine->find(" conn.Read: EOF"), std::string::npos) << *readLine;
    // The message starts on a line of its own after the date and time.
    auto reconnecting = bridge_->waitFor(Stream::err, " \nTrying to reconnect...\n", 10s, mark);
    ASSERT_TRUE(reconnecting) << bridge_->err().substr(mark);

    // Refused while the flag is set: written nowhere, now or later.
    const std::string busy = R"({"method":"Audit","step":0,"params":{"merchantId":"busy"}})";
    ASSERT_FALSE(ecr.sendText(busy));
    // A connect attempt of the reconnection fails meanwhile: it is still waiting.
    ASSERT_TRUE(bridge_->waitForLine(Stream::err, "Timeout error", 20s, mark))
        << bridge_->err().substr(mark);
    EXPECT_EQ(bridge_->err().find("Listening Network...", mark), std::string::npos)
        << "the reconnection must still be waiting";

    const std::size_t firstNew = terminal_->connections();
    terminal_->resumeAccepting();
    ASSERT_TRUE(bridge_->waitForLine(Stream::err, "Listening Network...", 20s, mark))
        << bridge_->err().substr(mark);
    auto err = bridge_->err().substr(mark);
    EXPECT_NE(err.find(" Restored after disconnection. Extended handshake procedure skipped...\n"),
              std::string::npos)
        << err;
    EXPECT_LT(err.find("Trying to reconnect"), err.find("Listening Network..."));
    // The reader's own "Internal port:" line follows its "Listening Network...".
    EXPECT_TRUE(bridge_->waitForLine(Stream::err, "Internal port:", 10s,
                                     mark + err.find("Listening Network...")));

    // Requests flow again, on the new connection; the refused one never went out. After the
    // pause the terminal takes the filler, the reconnection probe's connection and then the
    // new reader's, which may still be on its way when the log already says it listens.
    ASSERT_TRUE(terminal_->waitConnections(firstNew + 3, 10s));
    const std::size_t link = newestLink();
    const std::string after = R"({"method":"CheckConnection","step":0})"
                              "\0"s;
    // The flag is cleared once the new reader has been started; give it a moment.
    ASSERT_TRUE(terminal_->waitUntil(
        [&] {
            if (!ecr.sendText(R"({"method":"CheckConnection","step":0})")) {
                return terminal_->waitReceived(link, after.size(), 500ms);
            }
            return false;
        },
        10s));
    EXPECT_EQ(terminal_->received(link).substr(0, after.size()), after);
    EXPECT_FALSE(anyReceived(0, "busy"));

    // And the terminal's messages reach the ECR from the new connection.
    terminal_->send(link, "{\"back\":1}\0"s);
    auto m = ecr.receive(5s);
    ASSERT_FALSE(m.ec) << m.ec.message();
    EXPECT_EQ(m.data, "{\"back\":1}");
}

// A frame caught in a write when the link drops waits for the new reader's connection and
// goes out whole there: never on a connection the reconnection is still attempting, nor on
// the probe's, which is closed at once.
TEST_F(EthLinkLoss, AFrameCaughtByTheLossGoesOutWholeOnTheNewLink) {
    FakeTerminalOptions options;
    options.backlog = 0;
    options.receiveBuffer = 4096;
    ASSERT_NO_FATAL_FAILURE(startServing(options));
    testsupport::WsClient ecr;
    connectEcr(ecr);
    terminal_->stopReading(link_);

    // Larger than the kernel's send buffer can ever grow (tcp_wmem's 4 MB at most), so the
    // write is surely still under way when the link drops.
    const std::string data(8u << 20, 'x');
    const std::string frame = data + '\0';
    auto mark = bridge_->mark(Stream::err);
    ASSERT_FALSE(ecr.sendText(R"({"method":"CustomJSON","step":0,"data":")" + data + R"("})", 20s));
    ASSERT_TRUE(bridge_->waitForLine(Stream::err, "DATA found:", 10s, mark));

    // The reconnection's connects get no answer while the terminal does not accept.
    terminal_->pauseAccepting();
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket filler(io);
    filler.connect({boost::asio::ip::make_address("127.0.0.1"), terminal_->port()});
    terminal_->close(link_);
    ASSERT_TRUE(bridge_->waitFor(Stream::err, "Trying to reconnect...", 10s, mark));
    // At least one connect attempt runs out meanwhile.
    ASSERT_TRUE(bridge_->waitForLine(Stream::err, "Timeout error", 20s, mark))
        << bridge_->err().substr(mark);

    const std::size_t firstNew = terminal_->connections();
    terminal_->resumeAccepting();
    ASSERT_TRUE(bridge_->waitForLine(Stream::err, "Listening Network...", 20s, mark));
    // The filler, the probe's connection, the new reader's.
    ASSERT_TRUE(terminal_->waitConnections(firstNew + 3, 10s));
    const std::size_t probe = firstNew + 1;
    const std::size_t reader = firstNew + 2;
    ASSERT_TRUE(terminal_->waitReceived(reader, frame.size(), 20s))
        << terminal_->received(reader).size() << " bytes on the new link; connections "
        << terminal_->connections() << ", probe got " << terminal_->received(probe).size() << "\n"
        << bridge_->err().substr(mark);
    EXPECT_TRUE(terminal_->received(reader) == frame) << "the frame must arrive whole, once";
    EXPECT_EQ(terminal_->received(probe), "");
    EXPECT_EQ(bridge_->err().find("TCP write:", mark), std::string::npos) << bridge_->err();
}

// A terminal that stops reading: writes block until their deadline, are retried with the
// rest of the frame, and give up after the write time-out. This takes about 30 s.
TEST_F(EthLinkLoss, StalledTerminalEndsInAWriteTimeOut) {
    FakeTerminalOptions options;
    options.receiveBuffer = 4096;
    ASSERT_NO_FATAL_FAILURE(startServing(options));
    testsupport::WsClient ecr;
    connectEcr(ecr);
    terminal_->stopReading(link_);

    const std::size_t size = 8u << 20;
    std::string request =
        R"({"method":"CustomJSON","step":0,"data":")" + std::string(size, 'x') + R"("})";
    auto errMark = bridge_->mark(Stream::err);
    auto outMark = bridge_->mark(Stream::out);
    ASSERT_FALSE(ecr.sendText(request, 20s));

    auto first = bridge_->waitForLine(Stream::err, "Error in WriteEth(): ", 20s, errMark);
    ASSERT_TRUE(first) << "the write must stall at its deadline";
    EXPECT_NE(first->find(" Error in WriteEth():  "), std::string::npos) << *first;
    auto timeout = bridge_->waitForLine(Stream::err, "TCP write:", 60s, errMark);
    ASSERT_TRUE(timeout);
    EXPECT_NE(timeout->find(" TCP write: connection timeout"), std::string::npos) << *timeout;
    auto wrote = bridge_->waitForLine(Stream::out, "Wrote ", 5s, outMark);
    ASSERT_TRUE(wrote);
    std::size_t n = std::stoul(wrote->substr(wrote->find("Wrote ") + 6));
    EXPECT_GT(n, 0u);
    EXPECT_LT(n, size + 1);
    EXPECT_EQ(*wrote, "Wrote " + std::to_string(n) + " bytes.");
    auto err = bridge_->err().substr(errMark);
    // One attempt about every six seconds within the thirty.
    auto attempts = countOf(err, "Error in WriteEth(): ");
    EXPECT_GE(attempts, 3u) << err.size();
    EXPECT_LE(attempts, 8u);
    auto result = bridge_->waitForLine(Stream::err, "conn.Write:", 5s, errMark);
    ASSERT_TRUE(result);
    EXPECT_NE(result->find(" conn.Write: write error"), std::string::npos) << *result;
}

// Runs body on a thread inside a network namespace of its own with loopback up; whatever the
// thread starts (the terminal's thread, the bridge process, the ECR's socket) lives there.
// Empty on success, else why it could not be set up.
std::string inOwnNetworkNamespace(const std::function<void()>& body) {
    std::string problem;
    std::thread t([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            problem = "unshare(CLONE_NEWNET) failed";
            return;
        }
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        ifreq ifr{};
        std::snprintf(ifr.ifr_name, IFNAMSIZ, "lo");
        if (fd < 0 || ::ioctl(fd, SIOCGIFFLAGS, &ifr) != 0) {
            problem = "no loopback in the new namespace";
            return;
        }
        ifr.ifr_flags |= IFF_UP;
        bool up = ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
        ::close(fd);
        if (!up) {
            problem = "loopback could not be brought up";
            return;
        }
        body();
    });
    t.join();
    return problem;
}

// Written by the thread that is in the namespace: the setting is per namespace.
bool ignoreEchoRequests(bool ignore) {
    std::ofstream f("/proc/sys/net/ipv4/icmp_echo_ignore_all");
    f << (ignore ? "1\n" : "0\n");
    return static_cast<bool>(f);
}

// The terminal's host stops answering pings: the next write closes the link without writing
// and returns "disconnection"; the reader reconnects, and once pings are answered again
// requests flow.
TEST_F(EthLinkLoss, TerminalThatStopsAnsweringPingsIsReconnected) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root for a network namespace of its own";
    }
    auto problem = inOwnNetworkNamespace([&] {
        ASSERT_NO_FATAL_FAILURE(startServing());
        testsupport::WsClient ecr;
        connectEcr(ecr);
        const std::string ping = R"({"method":"PingDevice","step":0})"
                                 "\0"s;
        ASSERT_FALSE(ecr.sendText(R"({"method":"PingDevice","step":0})"));
        EXPECT_EQ(linkBytes(0, ping.size()), ping);
        // Its console line may come after the bytes have reached the terminal.
        ASSERT_TRUE(bridge_->waitFor(Stream::out, "Wrote 33 bytes.\n", 5s));

        ASSERT_TRUE(ignoreEchoRequests(true));
        auto mark = bridge_->mark(Stream::err);
        auto outMark = bridge_->mark(Stream::out);
        ASSERT_FALSE(ecr.sendText(R"({"method":"Audit","step":0,"params":{"merchantId":"lost"}})"));
        auto write = bridge_->waitForLine(Stream::err, "conn.Write:", 10s, mark);
        ASSERT_TRUE(write) << bridge_->err().substr(mark);
        EXPECT_NE(write->find(" conn.Write: disconnection"), std::string::npos) << *write;
        EXPECT_TRUE(terminal_->waitClosed(link_, 5s)) << "the link is closed";
        ASSERT_TRUE(bridge_->waitForLine(Stream::err, "conn.Read:", 10s, mark));
        ASSERT_TRUE(bridge_->waitFor(Stream::err, "\nTrying to reconnect...\n", 10s, mark));
        ASSERT_TRUE(bridge_->waitForLine(Stream::err, "Listening Network...", 20s, mark));
        EXPECT_EQ(terminal_->received(link_), ping) << "nothing written after the lost echo";
        EXPECT_EQ(bridge_->out().find("Wrote", outMark), std::string::npos);

        ASSERT_TRUE(ignoreEchoRequests(false));
        ASSERT_TRUE(terminal_->waitConnections(link_ + 3, 10s));  // probe, then the reader
        const std::size_t link = terminal_->connections() - 1;
        const std::string after = R"({"method":"GetBalance","step":0})"
                                  "\0"s;
        ASSERT_TRUE(terminal_->waitUntil(
            [&] {
                if (!ecr.sendText(R"({"method":"GetBalance","step":0})")) {
                    return terminal_->waitReceived(link, after.size(), 3s);
                }
                return false;
            },
            20s));
        EXPECT_EQ(terminal_->received(link).substr(0, after.size()), after);
        for (std::size_t i = 0; i < terminal_->connections(); ++i) {
            EXPECT_EQ(terminal_->received(i).find("lost"), std::string::npos);
        }
    });
    if (!problem.empty()) {
        GTEST_SKIP() << problem;
    }
}

}  // namespace
}  // namespace ethe2e

// The write road under load and faults: a terminal that stops reading while requests keep
// coming, and a bridge that may open no ICMP echo socket at all.

#include "tests/e2e/eth/bridge_fixture.hpp"
#include "tests/support/http_get.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <set>
#include <thread>

namespace ethe2e {
namespace {

// One sample of the bridge's /metrics, 0 when it cannot be read.
std::uint64_t metric(std::uint16_t statusPort, const std::string& name) {
    const auto page = testsupport::httpGet(statusPort, "/metrics");
    const auto at = page.body.find("\n" + name + " ");
    return at == std::string::npos ? 0 : std::stoull(page.body.substr(at + name.size() + 2));
}

// The i-th request's data: a document of exactly `size` bytes that names its number.
std::string numbered(std::size_t i, std::size_t size) {
    std::string head = R"({"method":"Purchase","n":)" + std::to_string(i) + R"(,"pad":")";
    std::string doc = head + std::string(size - head.size() - 2, 'p') + "\"}";
    return doc;
}

class EthWriteFlow : public ServingBridge {
  protected:
    void SetUp() override {}
};

// A terminal that stops reading while 20,000 requests of 1 KB arrive: the bridge answers
// every one (written, timed out, or refused because the queue is full) with flat memory,
// and once the terminal reads again every message it finds is one whole request, in the
// order they were sent; a part left by a timed-out write goes with its connection.
TEST_F(EthWriteFlow, StalledTerminalNeverGetsAGluedFrameAndMemoryStaysFlat) {
    FakeTerminalOptions options;
    options.receiveBuffer = 4096;
    const std::string statusText = testsupport::freeTcpPortText();
    const auto statusPort = static_cast<std::uint16_t>(std::stoi(statusText));
    ASSERT_NO_FATAL_FAILURE(startServing(options, {"-status", "127.0.0.1:" + statusText}));
    testsupport::WsClient ecr;
    connectEcr(ecr);
    terminal_->stopReading(link_);

    constexpr std::size_t requests = 20000;
    constexpr std::size_t size = 1024;
    std::map<std::string, std::size_t> numberOf;
    for (std::size_t i = 0; i < requests; ++i) {
        std::string data = numbered(i, size);
        numberOf[data] = i;
        ASSERT_FALSE(ecr.sendText(R"({"method":"CustomJSON","step":0,"data":")" +
                                      [&] {
                                          std::string escaped;
                                          for (char c : data) {
                                              if (c == '"') {
                                                  escaped += '\\';
                                              }
                                              escaped += c;
                                          }
                                          return escaped;
                                      }() +
                                      R"("})",
                                  20s));
    }
    // Every request ends: written, or refused when its time is up or the queue is full (its
    // "Wrote" line on the console, which may have dropped lines of so much output while the
    // test read it; the counters hold them all).
    const auto until = std::chrono::steady_clock::now() + 120s;
    std::uint64_t ended = 0;
    while ((ended = metric(statusPort, "morva_frames_written_total") +
                    metric(statusPort, "morva_write_failures_total")) < requests &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(50ms);  // poll interval
    }
    ASSERT_EQ(ended, requests) << ended << " of " << requests << " answered";
    const std::size_t peak = testsupport::peakResidentBytes(bridge_->pid());
    RecordProperty("peakResidentKb", std::to_string(peak / 1024));
    EXPECT_GT(peak, 0u);
    EXPECT_LT(peak, 64u << 20) << "peak resident memory " << peak / 1024 << " kB";
    EXPECT_GT(metric(statusPort, "morva_write_failures_total"), requests / 2);
    EXPECT_NE(bridge_->out().find("Write queue full (256 frames or 4 MB wait for the terminal): "
                                  "frame not written\nWrote 0 bytes.\n"),
              std::string::npos);

    // The part of the frame that timed out went with its connection; the reader reconnected.
    ASSERT_TRUE(bridge_->waitFor(Stream::err, " conn.Read: ", 10s));
    ASSERT_TRUE(bridge_->waitFor(Stream::err, "Trying to reconnect...", 10s));
    terminal_->resumeReading(link_);
    ASSERT_TRUE(terminal_->waitClosed(link_, 10s)) << "the terminal reads up to the close";

    std::size_t whole = 0;
    long last = -1;
    for (std::size_t c = link_; c < terminal_->connections(); ++c) {
        const std::string bytes = terminal_->received(c);
        std::size_t at = 0;
        for (auto end = bytes.find('\0'); end != std::string::npos;
             at = end + 1, end = bytes.find('\0', at)) {
            const std::string message = bytes.substr(at, end - at);
            auto found = numberOf.find(message);
            ASSERT_NE(found, numberOf.end())
                << "connection " << c
                << " got a message that is no whole request: " << message.substr(0, 80) << "... ("
                << message.size() << " bytes)";
            EXPECT_GT(static_cast<long>(found->second), last) << "out of order";
            last = static_cast<long>(found->second);
            ++whole;
        }
    }
    EXPECT_GT(whole, 0u) << "the buffers took some before the terminal stalled";
}

// Without CAP_NET_RAW and with its group outside net.ipv4.ping_group_range the bridge can
// open no echo socket: it says why right after the start-up lines, /healthz answers 503 with
// the reason and /status names it; every request is still dropped as "disconnection", with
// no second word about the cause.
TEST_F(EthWriteFlow, NoEchoSocketIsReportedAtStart) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the bridge as another user";
    }
    if (::access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "needs setpriv (util-linux) to drop to nobody";
    }
    constexpr long nobody = 65534;
    {
        std::ifstream range("/proc/sys/net/ipv4/ping_group_range");
        long low = 1;
        long high = 0;
        range >> low >> high;
        if (low <= nobody && nobody <= high) {
            GTEST_SKIP() << "net.ipv4.ping_group_range (" << low << " " << high
                         << ") admits the group of nobody, so its datagram echo socket opens";
        }
    }
    terminal_ = std::make_unique<FakeTerminal>();
    wsp_ = testsupport::freeTcpPortText();
    const std::uint16_t statusPort = testsupport::freeTcpPort();
    ::chmod(dir_.path().c_str(), 0777);
    testsupport::ProcessOptions options;
    options.program = "/usr/bin/setpriv";
    options.args = {"--reuid=65534",
                    "--regid=65534",
                    "--clear-groups",
                    "--inh-caps=-all",
                    "--bounding-set=-net_raw",
                    MORVA_ETH_BINARY,
                    "-ip",
                    "127.0.0.1",
                    "-port",
                    terminal_->portText(),
                    "-wsp",
                    wsp_,
                    "-status",
                    "127.0.0.1:" + std::to_string(statusPort)};
    options.workingDir = dir_.path();
    bridge_ = std::make_unique<testsupport::Process>(options);
    const std::string waiting = "Socket waiting connection on * : " + wsp_;
    ASSERT_TRUE(bridge_->waitForLine(Stream::err, waiting, 20s)) << bridge_->err();
    const std::string cause =
        " ICMP echo socket cannot be opened (Permission denied): the terminal's "
        "reachability cannot be tested, so every request is dropped as \"disconnection\". Run "
        "the bridge with CAP_NET_RAW (setcap cap_net_raw+ep on the program, or "
        "AmbientCapabilities=CAP_NET_RAW in its systemd unit), or admit its group in "
        "net.ipv4.ping_group_range.\n";
    ASSERT_TRUE(bridge_->waitFor(Stream::err, cause, 10s)) << bridge_->err();
    {
        // The line after the waiting line, never inside the start-up lines; the link
        // reader's own lines may come on either side of it.
        const std::string log = bridge_->err();
        const auto waitingAt = log.find(waiting);
        const auto causeAt = log.find(cause);
        ASSERT_NE(waitingAt, std::string::npos);
        EXPECT_LT(waitingAt, causeAt) << log;
        auto between = log.substr(waitingAt, causeAt - waitingAt);
        auto lineStart = log.rfind('\n', causeAt);
        EXPECT_EQ(causeAt - lineStart - 1, 19u) << "one dated line: " << log;
        EXPECT_EQ(between.find("conn.Write"), std::string::npos) << log;
    }

    ASSERT_TRUE(bridge_->waitForLine(Stream::err, "Listening Network...", 20s)) << bridge_->err();
    const auto health = testsupport::httpGet(statusPort, "/healthz");
    EXPECT_EQ(health.status, 503) << health.head;
    EXPECT_EQ(health.body, "up: ICMP echo socket cannot be opened (Permission denied)\n");
    const auto status = testsupport::httpGet(statusPort, "/status");
    EXPECT_EQ(status.status, 200);
    EXPECT_NE(status.body.find(R"("echoSocketError":"Permission denied")"), std::string::npos)
        << status.body;

    // Requests fare as they did before: dropped as "disconnection", the link closed and
    // made again; the cause is not said again.
    testsupport::WsClient ecr;
    connectEcr(ecr);
    for (int i = 0; i < 2; ++i) {
        auto mark = bridge_->mark(Stream::err);
        ASSERT_FALSE(ecr.sendText(R"({"method":"PingDevice","step":0})", 5s));
        ASSERT_TRUE(bridge_->waitForLine(Stream::err, "conn.Write: disconnection", 10s, mark))
            << bridge_->err().substr(mark);
        ASSERT_TRUE(bridge_->waitFor(Stream::err, "Listening Network...", 20s, mark))
            << bridge_->err().substr(mark);
    }
    EXPECT_EQ(countOf(bridge_->err(), "ICMP echo socket cannot be opened"), 1u) << bridge_->err();
    EXPECT_EQ(testsupport::httpGet(statusPort, "/healthz").status, 503);
}

}  // namespace
}  // namespace ethe2e

// morva-json-eth against peers that try to lock the till out, freeze the bridge or grow its
// memory: the descriptor limit with page clients that never read and a queue of upgrades, an
// output pipe nobody reads, a terminal that sends noise without 0x00, request bodies held
// open, tracing switched on from the ECR port, a first frame sent with the upgrade and an ECR
// that sends but never reads. Memory is checked only as a bound on a fault (the peak RSS
// stays under 64 MB), never as a figure.

#include "front/errors.hpp"
#include "tests/e2e/eth/bridge_fixture.hpp"
#include "tests/support/http_get.hpp"
#include "tests/support/sanitizer.hpp"
#include "tests/support/tcp_client.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace ethe2e {
namespace {

using testsupport::TcpClient;
using testsupport::WsClient;

constexpr std::size_t memoryBound = 64u << 20;

const std::string upgradeRequest =
    "GET /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

// One masked text frame as a client sends it.
std::string maskedTextFrame(const std::string& payload) {
    std::string frame = "\x81";
    if (payload.size() < 126) {
        frame.push_back(static_cast<char>(0x80 | payload.size()));
    } else {
        frame.push_back(static_cast<char>(0x80 | 126));
        frame.push_back(static_cast<char>(payload.size() >> 8));
        frame.push_back(static_cast<char>(payload.size() & 0xff));
    }
    const char mask[4] = {0x12, 0x34, 0x56, 0x78};
    frame.append(mask, 4);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        frame.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
    }
    return frame;
}

std::string errorText(morva::front::errc e) {
    return make_error_code(e).message();
}

using Bounds = HardenedBridge;

TEST_F(Bounds, AtTheDescriptorLimitUnreadPagesAndQueuedUpgradesDoNotKeepTheEcrOut) {
    if (testsupport::threadSanitized) {
        GTEST_SKIP() << "a flood of connections against the page's time limit measures the "
                        "sanitizer's pace under ThreadSanitizer";
    }
    serve({}, 256);
    WsClient holder;
    connectEcr(holder);
    expectServed(holder, "the first till");
    auto mark = bridge_->mark(Stream::err);

    // 300 complete upgrades behind the held session: 8 may wait, the rest get 503 at once.
    std::vector<std::unique_ptr<TcpClient>> upgrades;
    for (int i = 0; i < 300; ++i) {
        upgrades.push_back(std::make_unique<TcpClient>());
        ASSERT_FALSE(upgrades.back()->connect(port())) << i;
        (void)upgrades.back()->write(upgradeRequest);
    }
    int turnedAway = 0;
    const auto answersBy = std::chrono::steady_clock::now() + 5s;
    for (auto& u : upgrades) {
        std::size_t end = 0;
        const auto left =
            std::chrono::duration_cast<milliseconds>(answersBy - std::chrono::steady_clock::now());
        // The first to come wait for the session; the answers of the others are in by then.
        if (!u->readUntil("\r\n", end, std::max(left, milliseconds(300))) &&
            u->buffer().rfind("HTTP/1.1 503", 0) == 0) {
            ++turnedAway;
        }
    }
    EXPECT_GE(turnedAway, 250) << bridge_->err().substr(mark);
    EXPECT_TRUE(bridge_->waitForLine(
        Stream::err, "upgrade:" + errorText(morva::front::errc::tooManyWaiting), 5s, mark));

    // 300 clients that ask for the page 20 times in one go and never read an answer.
    std::string twenty;
    for (int i = 0; i < 20; ++i) {
        twenty += "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    }
    std::vector<std::unique_ptr<TcpClient>> readers;
    for (int i = 0; i < 300; ++i) {
        readers.push_back(std::make_unique<TcpClient>());
        if (readers.back()->connect(port(), "127.0.0.1", 2s)) {
            continue;  // the backlog is full for a moment: the bridge is letting others go
        }
        (void)readers.back()->write(twenty, 2s);
    }
    // The page is still served, the held session still works.
    EXPECT_EQ(testsupport::httpGet(port(), "/", 10s).status, 200) << bridge_->err().substr(mark);
    expectServed(holder, "still the first till");

    // The waiting upgrades give up; the first till leaves; the next real ECR gets in at once.
    upgrades.clear();
    holder.close();
    const auto since = std::chrono::steady_clock::now();
    lastMark_ = bridge_->mark(Stream::err);
    WsClient next;
    ASSERT_FALSE(next.connect(port(), {}, 5s)) << bridge_->err().substr(mark);
    EXPECT_LE(std::chrono::steady_clock::now() - since, 5s);
    expectServed(next, "the next till");
    EXPECT_FALSE(bridge_->waitExit(100ms)) << "the bridge ended";
}

TEST_F(Bounds, AWaitingUpgradeWhoseClientClosesLeavesTheQueue) {
    serve({});
    WsClient holder;
    connectEcr(holder);
    std::vector<std::unique_ptr<TcpClient>> waiting;
    auto fill = [&] {
        for (int i = 0; i < 8; ++i) {
            waiting.push_back(std::make_unique<TcpClient>());
            ASSERT_FALSE(waiting.back()->connect(port()));
            ASSERT_FALSE(waiting.back()->write(upgradeRequest));
        }
    };
    auto ninthIsTurnedAway = [&] {
        TcpClient ninth;
        EXPECT_FALSE(ninth.connect(port()));
        EXPECT_FALSE(ninth.write(upgradeRequest));
        std::size_t end = 0;
        (void)ninth.readUntil("\r\n", end, 5s);
        return ninth.buffer().rfind("HTTP/1.1 503 Service Unavailable\r\n", 0) == 0;
    };
    fill();
    EXPECT_TRUE(ninthIsTurnedAway());
    for (auto& w : waiting) {
        std::size_t end = 0;
        EXPECT_EQ(w->readUntil("\r\n", end, 100ms), boost::asio::error::timed_out)
            << "a waiting upgrade was answered: " << w->buffer();
    }
    waiting.clear();
    // Their places come free as their closes are seen; then 8 others may wait again.
    bool freed = false;
    for (auto until = std::chrono::steady_clock::now() + 10s;
         !freed && std::chrono::steady_clock::now() < until;) {
        TcpClient probe;
        ASSERT_FALSE(probe.connect(port()));
        ASSERT_FALSE(probe.write(upgradeRequest));
        std::size_t end = 0;
        freed = probe.readUntil("\r\n", end, 200ms) == boost::asio::error::timed_out;
    }
    ASSERT_TRUE(freed) << "closed clients still hold the queue";
    fill();
    // One probe may still be leaving; the ninth after 8 new ones is turned away.
    bool turnedAway = false;
    for (int i = 0; i < 3 && !turnedAway; ++i) {
        turnedAway = ninthIsTurnedAway();
    }
    EXPECT_TRUE(turnedAway);
    expectServed(holder, "the holder is served throughout");
}

TEST_F(Bounds, OutputToAPipeNobodyReadsNeverFreezesTheBridge) {
    // Standard output and error go to a pipe whose reader waits for the test's word.
    const auto gate = dir_.path() / "gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    const std::string statusPort = testsupport::freeTcpPortText();
    startThrough("\"$0\" \"$@\" 2>&1 | { read go < '" + gate.string() + "'; exec cat; }",
                 {"-status", "127.0.0.1:" + statusPort});
    ASSERT_TRUE(terminal_->waitConnections(3, 20s));
    WsClient ecr;
    connectEcr(ecr);
    // One request of nearly 16 MiB (the most a message may hold), logged twice, then 20,000
    // ordinary ones.
    const std::string huge = R"({"method":"PingDevice","step":0,"params":{"x":")" +
                             std::string((16u << 20) - 100, 'a') + "\"}}";
    ASSERT_FALSE(ecr.sendText(huge, 30s));
    for (int i = 0; i < 20'000; ++i) {
        ASSERT_FALSE(ecr.sendText(
            R"({"method":"Purchase","step":0,"params":{"amount":"10000","discount":"0",)"
            R"("merchantId":"1234567890","facepay":"false"}})"))
            << i;
    }
    // The next request is answered (the bridge answers "debug" itself), the page is served.
    ASSERT_FALSE(
        ecr.sendText(R"({"method":"ServiceMessage","step":0,"params":{"msgType":"debug"}})"));
    auto reply = ecr.receive(10s);
    ASSERT_FALSE(reply.ec) << reply.ec.message();
    EXPECT_NE(reply.data.find("debugOn"), std::string::npos) << reply.data;
    EXPECT_EQ(testsupport::httpGet(port(), "/", 5s).status, 200);
    const auto metrics =
        testsupport::httpGet(static_cast<std::uint16_t>(std::stoi(statusPort)), "/metrics", 5s);
    EXPECT_EQ(metrics.body.find("morva_log_lines_dropped_total 0\n"), std::string::npos);
    EXPECT_NE(metrics.body.find("morva_log_lines_dropped_total "), std::string::npos);
    // Once the pipe is read again, one line tells how many lines were lost.
    {
        std::ofstream open(gate);
        open << "go\n";
    }
    EXPECT_TRUE(bridge_->waitForLine(Stream::out,
                                     " log and console lines dropped while nobody read them", 20s));
    // A line that carries a message carries its first 64 KiB and its size.
    const auto out = bridge_->out();
    EXPECT_EQ(out.find(std::string(70'000, 'a')), std::string::npos);
    EXPECT_FALSE(bridge_->waitExit(100ms)) << "the bridge ended";
}

TEST_F(Bounds, NoiseWithoutNulFromTheTerminalIsDroppedAndTheNextMessageArrives) {
    serve({});
    WsClient ecr;
    connectEcr(ecr);
    expectServed(ecr, "before the noise");
    auto mark = bridge_->mark(Stream::err);
    const std::string noise(1u << 20, 'n');
    for (int i = 0; i < 300; ++i) {
        terminal_->send(link_, noise);
    }
    terminal_->send(link_, std::string(1, '\0') + "after the noise" + std::string(1, '\0'));
    auto m = ecr.receive(20s);
    ASSERT_FALSE(m.ec) << m.ec.message();
    EXPECT_EQ(m.data, "after the noise");
    auto log = bridge_->err().substr(mark);
    EXPECT_EQ(countOf(log, "Terminal message over 16 MiB without 0x00 dropped"), 1u) << log;
    const std::size_t peak = testsupport::peakResidentBytes(bridge_->pid());
    RecordProperty("peakResidentBytes", std::to_string(peak));
    if (testsupport::judgedInThisBuild("the peak resident memory")) {
        EXPECT_LT(peak, memoryBound);
    }
    expectServed(ecr, "and the next");
}

TEST_F(Bounds, RequestBodiesAreRefusedUnread) {
    serve({});
    auto mark = bridge_->mark(Stream::err);
    const std::string body(1u << 20, 'b');
    std::vector<std::unique_ptr<TcpClient>> senders;
    for (int i = 0; i < 300; ++i) {
        senders.push_back(std::make_unique<TcpClient>());
        ASSERT_FALSE(senders.back()->connect(port()));
        const std::string target = i % 2 == 0 ? "/" : "/echo";
        // All of the body but its last byte: the bridge would wait for that. The first two
        // send only the headers, so that the answer is not lost to a reset.
        (void)senders.back()->write(
            "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + (i < 2 ? std::string() : body.substr(1)),
            2s);
    }
    for (int i = 0; i < 2; ++i) {
        std::size_t end = 0;
        (void)senders[i]->readUntil("\r\n", end, 5s);
        EXPECT_EQ(senders[i]->buffer().substr(0, 12), "HTTP/1.1 413") << senders[i]->buffer();
    }
    const std::size_t peak = testsupport::peakResidentBytes(bridge_->pid());
    RecordProperty("peakResidentBytes", std::to_string(peak));
    if (testsupport::judgedInThisBuild("the peak resident memory")) {
        EXPECT_LT(peak, memoryBound);
    }
    WsClient ecr;
    connectEcr(ecr);
    expectServed(ecr, "after the bodies");
    (void)mark;
}

TEST_F(Bounds, TheTraceFileIsRotatedAtItsBound) {
    serve({"-trace-limit", "4096"});
    WsClient ecr;
    connectEcr(ecr);
    ASSERT_FALSE(
        ecr.sendText(R"({"method":"ServiceMessage","step":0,"params":{"msgType":"debug"}})"));
    auto reply = ecr.receive(10s);
    ASSERT_FALSE(reply.ec);
    const std::size_t from = terminal_->received(link_).size();
    for (int i = 0; i < 100; ++i) {
        ASSERT_FALSE(ecr.sendText(R"({"method":"PingDevice","step":0})"));
    }
    const std::string frame = "{\"method\":\"PingDevice\",\"step\":0}" + std::string(1, '\0');
    (void)linkBytes(from, 100 * frame.size());
    // Both files within the bound and of whole records only, once the last record is in (it
    // follows the frame's write; while a file is renamed it may be missing for a moment).
    auto whole = [&](const char* name) {
        const std::string text = dir_.read(name);
        const auto file = testsupport::readTrace(text);
        return text.size() <= 4096 && !file.records.empty() && file.rest.empty();
    };
    bool bothWhole = false;
    for (const auto until = std::chrono::steady_clock::now() + 10s;
         !bothWhole && std::chrono::steady_clock::now() < until;) {
        bothWhole = whole("trace.log") && whole("trace.log.1");
        if (!bothWhole) {
            std::this_thread::sleep_for(10ms);  // poll interval
        }
    }
    EXPECT_TRUE(bothWhole);
}

TEST_F(Bounds, AFirstFrameSentWithTheUpgradeReachesTheTerminal) {
    serve({});
    TcpClient ecr;
    ASSERT_FALSE(ecr.connect(port()));
    const std::string request = R"({"method":"PingDevice","step":0})";
    const std::size_t from = terminal_->received(link_).size();
    ASSERT_FALSE(ecr.write(upgradeRequest + maskedTextFrame(request)));
    std::size_t end = 0;
    ASSERT_FALSE(ecr.readUntil("\r\n\r\n", end, 5s));
    EXPECT_EQ(ecr.buffer().substr(0, 12), "HTTP/1.1 101");
    EXPECT_EQ(linkBytes(from, request.size() + 1), request + std::string(1, '\0'));
}

TEST_F(Bounds, AnEcrThatSendsButNeverReadsIsEndedAndTheNextIsServed) {
    serve({"-send-limit", "2"});
    WsClient greedy;
    connectEcr(greedy);
    auto mark = bridge_->mark(Stream::err);
    // Answers pile up towards an ECR that never reads.
    std::string answers;
    for (int i = 0; i < 40; ++i) {
        answers += std::string(1u << 20, 'x') + '\0';
    }
    std::thread terminalSends([&] { terminal_->send(link_, answers); });
    const auto since = std::chrono::steady_clock::now();
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() - since < 15s) {
        // It is not silent: it keeps sending.
        (void)greedy.sendText(R"({"method":"PingDevice","step":0})", 200ms);
        ended =
            bridge_
                ->waitForLine(Stream::err, "read: " + errorText(morva::front::errc::ecrNotReading),
                              300ms, mark)
                .has_value();
    }
    terminalSends.join();
    ASSERT_TRUE(ended) << bridge_->err().substr(mark, 2000);
    EXPECT_LE(std::chrono::steady_clock::now() - since, 10s);
    // Answers still on their way when the session ended may reach the next till first.
    WsClient next;
    connectEcr(next);
    ASSERT_FALSE(next.sendText(R"({"method":"PingDevice","step":0})"));
    terminal_->send(link_, "for the next till" + std::string(1, '\0'));
    testsupport::WsMessage m;
    do {
        m = next.receive(10s);
        ASSERT_FALSE(m.ec) << m.ec.message();
    } while (m.data != "for the next till" && m.data.size() == (1u << 20));
    EXPECT_EQ(m.data, "for the next till");
}

// A console that closes sends SIGHUP: the bridge goes on serving.
TEST_F(Bounds, SighupIsIgnored) {
    serve({});
    WsClient ecr;
    connectEcr(ecr);
    bridge_->signal(SIGHUP);
    expectServed(ecr, "after the hang-up");
    EXPECT_FALSE(bridge_->waitExit(200ms)) << "the bridge ended";
}

}  // namespace
}  // namespace ethe2e

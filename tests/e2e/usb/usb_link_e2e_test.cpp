// morva-json-usb serving an ECR: start-up to port 3000, requests and answers both ways over
// the serial line, the trace of both directions, and a terminal that goes away and comes
// back while the ECR session stays open. These bridges all serve on port 3000: as root each
// test has a network namespace of its own, otherwise they take turns (the port held across
// the machine's test processes).

#include "tests/e2e/usb/usb_bridge.hpp"
#include "tests/support/sanitizer.hpp"
#include "tests/support/trace_text.hpp"
#include "tests/support/ws_client.hpp"

#include <gtest/gtest.h>
#include <csignal>
#include <filesystem>
#include <thread>

namespace usbtest {
namespace {

using namespace std::string_literals;

const std::string purchaseRequest =
    "{\"method\":\"Purchase\",\"step\":0,\"params\":{\"amount\":\"100\",\"extra\":\"x\"}}";
const std::string purchaseFrame =
    "{\"method\":\"Purchase\",\"step\":0,\"params\":{\"amount\":\"100\",\"discount\":\"\","
    "\"facepay\":\"\",\"merchantId\":\"\"}}";
const std::string debugRequest =
    "{\"method\":\"ServiceMessage\",\"step\":0,\"params\":{\"msgType\":\"debug\"}}";

std::string debugReply(const std::string& state) {
    return "{\"method\":\"ServiceMessage\",\"step\":0,\"params\":{\"msgType\":\"" + state +
           "\"},\"error\":false,\"errorDescription\":\"\"}";
}

// What the standard script answers to the n-th request that is not a probe or identify.
std::string purchaseAnswer(int n) {
    return "{\"method\":\"Purchase\",\"step\":0,\"params\":{\"code\":\"00\",\"echo\":\"" +
           std::to_string(n) + "\"},\"error\":false,\"errorDescription\":\"\"}";
}

class LinkE2eTest : public UsbBridgeTest {
  protected:
    void SetUp() override { ownPort3000(); }

    // Starts the bridge on COM5 and connects the ECR once it serves.
    void startServing(Script script = standardScript()) {
        terminal("COM5", std::move(script));
        start({"-p", "5"});
        ASSERT_TRUE(waitForLog("Socket waiting connection on * : 3000")) << log();
        connectEcr();
    }
    void connectEcr() {
        const auto ec = testsupport::connectWithRetries(ecr, 3000);
        ASSERT_FALSE(ec) << "ECR cannot connect: " << ec.message() << "\n" << log();
    }
    std::string receiveText() {
        auto message = ecr.receive(5000ms);
        EXPECT_FALSE(message.ec) << message.ec.message();
        EXPECT_TRUE(message.text);
        return message.data;
    }
    std::size_t countLog(const std::string& needle) {
        std::size_t n = 0;
        std::string text = log();
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
            ++n;
        }
        return n;
    }
    // Waits until the log holds needle n times.
    bool waitForCount(const std::string& needle, std::size_t n, std::chrono::milliseconds within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (countLog(needle) < n) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(10ms);  // poll interval
        }
        return true;
    }

    testsupport::WsClient ecr;
};

TEST_F(LinkE2eTest, StartsUpThroughIdentificationAndServesOnPort3000) {
    startServing();
    EXPECT_EQ(log(),
              "Vendor: ABC,  model: X1\n"
              "COM port opened for listening data...\n"
              "Socket waiting connection on * : 3000\n");
}

TEST_F(LinkE2eTest, ForwardsBothWaysWithATerminalThatAnswersAFewBytesAtATime) {
    auto script = inPieces(standardScript(), 3, 2ms);
    startServing(script);
    auto& com5 = *terminals_["COM5"];
    const std::size_t before = com5.documents().size();

    for (int n = 1; n <= 5; ++n) {
        ASSERT_FALSE(ecr.sendText(purchaseRequest));
        EXPECT_EQ(receiveText(), purchaseAnswer(n)) << n;
    }
    ASSERT_TRUE(com5.waitForDocuments(before + 5, 5s));
    auto documents = com5.documents();
    for (std::size_t i = before; i < documents.size(); ++i) {
        EXPECT_EQ(documents[i], purchaseFrame);
    }
    // The frames are exactly the documents, each with one 0x00.
    std::string wire = com5.wire();
    std::string fiveFrames;
    for (int n = 0; n < 5; ++n) {
        fiveFrames += purchaseFrame + "\0"s;
    }
    EXPECT_EQ(wire.substr(wire.size() - fiveFrames.size()), fiveFrames);

    // Two messages in one write reach the ECR as two messages; an empty one as empty text.
    com5.send("{\"status\":\"A\"}\0{\"status\":\"B\"}\0\0"s);
    EXPECT_EQ(receiveText(), "{\"status\":\"A\"}");
    EXPECT_EQ(receiveText(), "{\"status\":\"B\"}");
    EXPECT_EQ(receiveText(), "");
    // A terminal message with bytes that are not UTF-8 goes through unchanged.
    com5.send("\xff\xfe\x01\0"s);
    EXPECT_EQ(receiveText(), "\xff\xfe\x01");
}

// -hold-answers stands before the serial words, which are judged as ever: a terminal message
// that comes while no session is open waits for the next one.
TEST_F(LinkE2eTest, AMessageForASessionThatEndedIsHeldForTheNext) {
    auto& com5 = terminal("COM5");
    start({"-hold-answers", "30", "-p", "5"});
    ASSERT_TRUE(waitForLog("Socket waiting connection on * : 3000")) << log();
    connectEcr();
    ecr.close();
    ASSERT_TRUE(waitForLog("read:")) << log();
    const std::string answer = purchaseAnswer(1);
    com5.send(answer + "\0"s);
    ASSERT_TRUE(waitForLog("Held for the next session: Purchase")) << log();
    testsupport::WsClient next;
    ASSERT_FALSE(testsupport::connectWithRetries(next, 3000));
    auto message = next.receive(5000ms);
    ASSERT_FALSE(message.ec) << message.ec.message();
    EXPECT_EQ(message.data, answer);
    EXPECT_TRUE(waitForLog("Delivered held message: Purchase")) << log();
}

TEST_F(LinkE2eTest, TracesBothDirectionsWhileDebugIsOn) {
    startServing();
    ASSERT_FALSE(ecr.sendText(purchaseRequest));
    EXPECT_EQ(receiveText(), purchaseAnswer(1));
    EXPECT_EQ(work().read("trace.log"), "");

    ASSERT_FALSE(ecr.sendText(debugRequest));
    EXPECT_EQ(receiveText(), debugReply("debugOn"));
    ASSERT_FALSE(ecr.sendText(purchaseRequest));
    EXPECT_EQ(receiveText(), purchaseAnswer(2));
    ASSERT_FALSE(ecr.sendText(debugRequest));
    EXPECT_EQ(receiveText(), debugReply("debugOff"));
    ASSERT_FALSE(ecr.sendText(purchaseRequest));
    EXPECT_EQ(receiveText(), purchaseAnswer(3));

    // Two records: the frame as written, with its 0x00, and the answer as forwarded,
    // without it. Nothing while debug was off.
    const std::string trace = work().read("trace.log");
    const auto read = testsupport::readTrace(trace);
    ASSERT_EQ(read.rest, "") << trace;
    std::vector<std::string> bodies;
    for (const auto& record : read.records) {
        EXPECT_TRUE(testsupport::isTraceTime(record.time)) << record.time;
        bodies.push_back(record.body);
    }
    ASSERT_EQ(bodies.size(), 2u) << trace;
    EXPECT_EQ(bodies[0], testsupport::traceHex(purchaseFrame + "\0"s));
    EXPECT_EQ(bodies[1], testsupport::traceHex(purchaseAnswer(2)));
    EXPECT_EQ(log().find("Error"), std::string::npos) << log();
}

TEST_F(LinkE2eTest, ATraceFileThatCannotBeWrittenIsLoggedAndTheMessagesStillPass) {
    // A directory where the file should be: no record can be appended, even by root.
    std::filesystem::create_directory(work() / "trace.log");
    startServing();
    ASSERT_FALSE(ecr.sendText(debugRequest));
    EXPECT_EQ(receiveText(), debugReply("debugOn"));
    ASSERT_FALSE(ecr.sendText(purchaseRequest));
    EXPECT_EQ(receiveText(), purchaseAnswer(1));
    // One line for the frame written, one for the answer forwarded.
    ASSERT_TRUE(waitForLog("Error: Is a directory"));
    // The two lines come from two tasks; the second may still be on its way.
    waitForCount("\nError: Is a directory\n", 2u, 5s);
    EXPECT_EQ(countLog("\nError: Is a directory\n"), 2u) << log();
    EXPECT_EQ(terminals_["COM5"]->documents().back(), purchaseFrame);
}

TEST_F(LinkE2eTest, AnInterruptClosesTheLinkAndEndsWithStatusZero) {
    startServing();
    ASSERT_FALSE(ecr.sendText(purchaseRequest));
    EXPECT_EQ(receiveText(), purchaseAnswer(1));
    bridge().signal(SIGINT);
    EXPECT_EQ(exitStatus(), 0) << log();
    EXPECT_EQ(log().find("Error"), std::string::npos) << log();
    EXPECT_EQ(log().find("port.Read"), std::string::npos) << log();
}

TEST_F(LinkE2eTest, ATerminalThatGoesAwayAndComesBackIsUsedAgain) {
    startServing();
    ASSERT_FALSE(ecr.sendText(purchaseRequest));
    EXPECT_EQ(receiveText(), purchaseAnswer(1));

    // The cable is pulled.
    const std::size_t mark = bridge().mark(testsupport::Stream::err);
    unplug("COM5");
    ASSERT_TRUE(waitForLog("port.Read: Input/output error", 5s, mark)) << log();
    const auto away = std::chrono::steady_clock::now();

    // Requests fail on the write path; the session stays open and is still answered locally.
    ASSERT_FALSE(ecr.sendText(purchaseRequest));
    ASSERT_TRUE(waitForLog("port.Write: port is not open", 5s, mark)) << log();
    ASSERT_FALSE(ecr.sendText(debugRequest));
    EXPECT_EQ(receiveText(), debugReply("debugOn"));
    ASSERT_FALSE(ecr.sendText(debugRequest));
    EXPECT_EQ(receiveText(), debugReply("debugOff"));

    // About one failed read a second while it is away: the third within three and a half
    // seconds of the first, and not in a burst.
    ASSERT_TRUE(waitForCount("port.Read:", 3u, 10s)) << log();
    const auto third = std::chrono::steady_clock::now() - away;
    EXPECT_LE(third, 3500ms) << log();
    EXPECT_GE(third, 1000ms) << log();

    // It is plugged in again behind the same name.
    const std::size_t beforeBack = bridge().mark(testsupport::Stream::err);
    auto& back = terminal("COM5");
    ASSERT_TRUE(waitForLog("COM port opened for listening data...", 5s, beforeBack)) << log();
    EXPECT_EQ(countLog("COM port opened for listening data..."), 2u) << log();
    ASSERT_FALSE(ecr.sendText(purchaseRequest));
    EXPECT_EQ(receiveText(), purchaseAnswer(1));
    ASSERT_TRUE(back.waitForDocuments(1, 5s));
    EXPECT_EQ(back.documents()[0], purchaseFrame);

    const std::string text = log();
    const std::string after = text.substr(text.find("port.Read: Input/output error"));
    EXPECT_EQ(after.find("port.Open"), std::string::npos) << "losing the port is not fatal";
    EXPECT_EQ(exitStatus(0ms), -1) << "still running";
}

}  // namespace
}  // namespace usbtest

namespace usbtest {
namespace {

// A noisy line that never sends 0x00: what gathers beyond 16 MiB is dropped with one line,
// memory stays bounded, and the next whole message is delivered.
TEST_F(LinkE2eTest, NoiseWithoutNulIsDroppedAndTheNextMessageArrives) {
    startServing();
    auto& com5 = *terminals_["COM5"];
    const std::string noise(1u << 20, 'n');
    for (int i = 0; i < 40; ++i) {
        com5.send(noise);
    }
    com5.send("\0{\"status\":\"after the noise\"}\0"s);
    auto message = ecr.receive(30s);
    ASSERT_FALSE(message.ec) << message.ec.message() << "\n" << log();
    EXPECT_EQ(message.data, "{\"status\":\"after the noise\"}");
    EXPECT_EQ(countLog("Terminal message over 16 MiB without 0x00 dropped"), 1u) << log();
    const std::size_t peak = testsupport::peakResidentBytes(bridge().pid());
    RecordProperty("peakResidentBytes", std::to_string(peak));
    if (testsupport::judgedInThisBuild("the peak resident memory")) {
        EXPECT_LT(peak, 64u << 20);
    }
}

}  // namespace
}  // namespace usbtest

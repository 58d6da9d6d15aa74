// morva-json-usb traces a purchase with debug on; morva-trace reads the trace.log it wrote.
// The serial bridge traces terminal messages without their 0x00, which alone tells their
// direction.

#include "tests/e2e/trace/run_trace.hpp"
#include "tests/e2e/usb/usb_bridge.hpp"
#include "tests/support/trace_text.hpp"
#include "tests/support/ws_client.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace usbtest {
namespace {

using namespace std::string_literals;
using tracee2e::linesWithoutTimes;
using tracee2e::runTrace;

const std::string debugRequest =
    R"({"method":"ServiceMessage","step":0,"params":{"msgType":"debug"}})";
const std::string purchaseRequest =
    R"({"method":"Purchase","step":0,"params":{"amount":"100","merchantId":"4111-1111-1111-1111"}})";
// Differs from the request sent: discount and facepay appear as empty strings, and merchantId
// keeps its dashes, its first six digits and its last four.
const std::string purchaseShown =
    R"({"method":"Purchase","step":0,"params":{"amount":"100","discount":"","facepay":"","merchantId":"4111-11**-****-1111"}})";
// The script counts neither the probe nor identification, so echo "1" also shows that the debug
// request sent earlier was not passed to the terminal, where it would have been counted.
const std::string purchaseAnswer =
    R"({"method":"Purchase","step":0,"params":{"code":"00","echo":"1"},"error":false,"errorDescription":""})";
const std::string cardRead =
    R"({"method":"ReadCardBank","step":0,"params":{"pan":"4000000000006","track2":"4000000000006=99"},"error":false,"errorDescription":""})";
// The 13-digit pan keeps six digits in front and four behind, which leaves three stars; track2 is
// replaced by its length, 13 digits + "=" + 2 digits = 16 bytes.
const std::string cardReadShown =
    R"({"method":"ReadCardBank","step":0,"params":{"pan":"400000***0006","track2":"<masked 16 bytes>"},"error":false,"errorDescription":""})";

class UsbTraceFile : public UsbBridgeTest {
  protected:
    void SetUp() override { ownPort3000(); }

    void connectEcr() {
        const auto ec = testsupport::connectWithRetries(ecr_, 3000);
        ASSERT_FALSE(ec) << "ECR cannot connect: " << ec.message() << "\n" << log();
    }
    // A fatal assertion leaves just this helper, not the test that called it, so callers wrap it
    // in ASSERT_NO_FATAL_FAILURE to stop there.
    void receive(const std::string& text) {
        auto message = ecr_.receive(5000ms);
        ASSERT_FALSE(message.ec) << message.ec.message();
        EXPECT_EQ(message.data, text);
    }
    // Each record ends with an empty line.
    void waitForRecords(std::size_t n) {
        // 500 tries with 20 ms between them give the bridge about 10 s to write the records before
        // the test fails with the file's content.
        for (int i = 0; i < 500; ++i) {
            if (testsupport::readTrace(work().read("trace.log")).records.size() >= n) {
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
        FAIL() << "trace.log holds: " << work().read("trace.log");
    }

    testsupport::WsClient ecr_;
};

TEST_F(UsbTraceFile, APurchaseReadsAsMaskedLinesWithTheirDirection) {
    auto& com5 = terminal("COM5");
    start({"-p", "5"});
    ASSERT_TRUE(waitForLog("Socket waiting connection on * : 3000")) << log();
    ASSERT_NO_FATAL_FAILURE(connectEcr());

    ASSERT_FALSE(ecr_.sendText(debugRequest));
    ASSERT_NO_FATAL_FAILURE(receive(
        R"({"method":"ServiceMessage","step":0,"params":{"msgType":"debugOn"},"error":false,"errorDescription":""})"));
    ASSERT_FALSE(ecr_.sendText(purchaseRequest));
    ASSERT_NO_FATAL_FAILURE(receive(purchaseAnswer));
    // The s suffix keeps the 0x00 in the string; the ECR then gets the same text without it, and
    // unmasked, since masking shows up just in what the trace prints.
    com5.send(cardRead + "\0"s);
    ASSERT_NO_FATAL_FAILURE(receive(cardRead));
    com5.send("{\"status\":\"A\"}\0"s);
    ASSERT_NO_FATAL_FAILURE(receive("{\"status\":\"A\"}"));
    // The four records are the purchase, its answer and the two messages the terminal sent
    // unasked. Waiting for them before debug is switched off keeps the file complete for the
    // reading below.
    waitForRecords(4);
    ASSERT_FALSE(ecr_.sendText(debugRequest));
    ASSERT_NO_FATAL_FAILURE(receive(
        R"({"method":"ServiceMessage","step":0,"params":{"msgType":"debugOff"},"error":false,"errorDescription":""})"));

    const std::string path = (work() / "trace.log").string();
    auto run = runTrace({path});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(linesWithoutTimes(run.out), (std::vector<std::string>{
                                              "ECR->terminal " + purchaseShown,
                                              "terminal->ECR " + purchaseAnswer,
                                              "terminal->ECR " + cardReadShown,
                                              "terminal->ECR {\"status\":\"A\"}",
                                          }));

    // Only the frame's record ends in 0x00: the hexadecimal as stored shows it.
    auto raw = runTrace({"--raw", "--method", "Purchase", path});
    auto rawLines = linesWithoutTimes(raw.out);
    // The method filter leaves the request and its answer; the card read and the status message
    // drop out.
    ASSERT_EQ(rawLines.size(), 2u) << raw.out;
    // Three bytes in hexadecimal with two blanks between them take 8 characters: the two closing
    // braces of the request and its 0x00. The answer's last two bytes, a quote and a brace, take
    // 5.
    EXPECT_EQ(rawLines[0].substr(rawLines[0].size() - 8), "7d 7d 00") << rawLines[0];
    EXPECT_EQ(rawLines[1].substr(rawLines[1].size() - 5), "22 7d") << rawLines[1];
}

}  // namespace
}  // namespace usbtest

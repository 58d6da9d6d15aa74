// morva-json-eth traces a purchase with debug on; morva-trace reads the trace.log it wrote:
// one line per message, the direction, the decoded text, and the card data masked.

#include "tests/e2e/eth/bridge_fixture.hpp"
#include "tests/e2e/trace/run_trace.hpp"

namespace ethe2e {
namespace {

using namespace std::string_literals;
using tracee2e::linesWithoutTimes;
using tracee2e::runTrace;

// Drives a running bridge between a WebSocket client as ECR and a test terminal, then runs
// morva-trace on the trace.log that the bridge wrote. tracePurchase produces five records in a
// fixed order: a purchase, its answer, a CustomJSON message and two further terminal messages. It
// waits for the file to reach the expected count after each step, because the order of the output
// lines depends on it. Both tests start from that same traffic and differ in the options they
// pass.
const std::string debugRequest =
    R"({"method":"ServiceMessage","step":0,"params":{"msgType":"debug"}})";

// The card number sits in merchantId, with spaces, so masking has to work outside a card field and
// across groups of digits.
const std::string purchaseRequest =
    R"({"method":"Purchase","step":0,"params":{"amount":"100","merchantId":"4111 1111 1111 1111"}})";
// What the terminal receives: the bridge has added discount and facepay as empty strings.
const std::string purchaseFrame =
    R"({"method":"Purchase","step":0,"params":{"amount":"100","discount":"","facepay":"","merchantId":"4111 1111 1111 1111"}})";
const std::string purchaseShown =
    R"({"method":"Purchase","step":0,"params":{"amount":"100","discount":"","facepay":"","merchantId":"4111 11** **** 1111"}})";

// The answer carries a card number, and a receipt that holds JSON with track data and a hash.
const std::string answer =
    R"({"method":"Purchase","step":0,"params":{"code":"00","pan":"5500000000000004","receipt":"{\"track2\":\"5500000000000004=2512\",\"hash\":\"9f86d0\"}"},"error":false,"errorDescription":""})";
// Track data and hashes are replaced whole by their length: "5500000000000004=2512" is 16 + 1 + 4
// = 21 bytes. The JSON inside the receipt string is masked too and stays escaped.
const std::string answerShown =
    R"({"method":"Purchase","step":0,"params":{"code":"00","pan":"550000******0004","receipt":"{\"track2\":\"<masked 21 bytes>\",\"hash\":\"<masked 6 bytes>\"}"},"error":false,"errorDescription":""})";

const std::string customData = R"({"method":"Purchase","track1":"%B4111111111111111^X^25"})";
// The data string is itself JSON; the bridge sends its unescaped content, customData, to the
// terminal.
const std::string customRequest =
    R"({"method":"CustomJSON","step":0,"data":"{\"method\":\"Purchase\",\"track1\":\"%B4111111111111111^X^25\"}"})";
const std::string customShown = R"({"method":"Purchase","track1":"<masked 23 bytes>"})";

class EthTraceFile : public ServingBridge {
  protected:
    // The bridge has written n records.
    void waitForRecords(std::size_t n) {
        // Up to 500 reads with 20 ms between them, so about 10 seconds before giving up.
        for (int i = 0; i < 500; ++i) {
            if (traceBodies(dir_.read("trace.log")).size() >= n) {
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
        // FAIL leaves only this helper; the tests wrap tracePurchase in ASSERT_NO_FATAL_FAILURE so
        // that they stop as well.
        FAIL() << "trace.log holds: " << dir_.read("trace.log");
    }

    void receive(testsupport::WsClient& ecr, const std::string& text) {
        auto message = ecr.receive(5s);
        ASSERT_FALSE(message.ec) << message.ec.message();
        EXPECT_EQ(message.data, text);
    }

    // A purchase, a CustomJSON request, and what the terminal sends back, with debug on.
    void tracePurchase() {
        testsupport::WsClient ecr;
        connectEcr(ecr);
        ASSERT_FALSE(ecr.sendText(debugRequest));
        auto on = ecr.receive(5s);
        ASSERT_FALSE(on.ec);

        // Offset into the bytes the terminal has received; it moves past the purchase and its 0x00
        // so that the next read starts at the CustomJSON message.
        std::size_t from = 0;
        ASSERT_FALSE(ecr.sendText(purchaseRequest));
        ASSERT_EQ(linkBytes(from, purchaseFrame.size() + 1), purchaseFrame + "\0"s);
        from += purchaseFrame.size() + 1;
        // The purchase must be on file before the terminal answers, or the first two records could
        // not be relied on to come in this order.
        waitForRecords(1);
        terminal_->send(link_, answer + "\0"s);
        receive(ecr, answer);
        waitForRecords(2);

        ASSERT_FALSE(ecr.sendText(customRequest));
        ASSERT_EQ(linkBytes(from, customData.size() + 1), customData + "\0"s);
        waitForRecords(3);
        // One send carries two messages, each ended by 0x00, so the count goes from three to five.
        // The second is neither JSON nor valid UTF-8.
        terminal_->send(link_, "{\"status\":\"wait\"}\0\xff\x01 raw\0"s);
        receive(ecr, "{\"status\":\"wait\"}");
        receive(ecr, "\xff\x01 raw");
        waitForRecords(5);

        ASSERT_FALSE(ecr.sendText(debugRequest));
        auto off = ecr.receive(5s);
        ASSERT_FALSE(off.ec);
    }

    std::string tracePath() const { return (dir_ / "trace.log").string(); }
};

TEST_F(EthTraceFile, APurchaseReadsAsMaskedLinesWithTheirDirection) {
    ASSERT_NO_FATAL_FAILURE(tracePurchase());
    auto run = runTrace({tracePath()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Exactly five lines, so the two debug requests leave no record. The last three messages get
    // "?" as direction, and bytes that cannot be printed appear as \x escapes.
    EXPECT_EQ(linesWithoutTimes(run.out), (std::vector<std::string>{
                                              "ECR->terminal " + purchaseShown,
                                              "terminal->ECR " + answerShown,
                                              "?             " + customShown,
                                              "?             {\"status\":\"wait\"}",
                                              "?             \\xff\\x01 raw",
                                          }));
    // These search the full output, times included. The masked form reads "4111 11**", so "4111
    // 1111" can only come from an unmasked number.
    EXPECT_EQ(run.out.find("4111 1111"), std::string::npos);
    EXPECT_EQ(run.out.find("5500000000000004"), std::string::npos);
}

TEST_F(EthTraceFile, FiltersRawJsonAndNoMask) {
    ASSERT_NO_FATAL_FAILURE(tracePurchase());

    // The CustomJSON message passes the filter by the method in its own text, despite its unknown
    // direction; the two messages without a method drop out.
    auto purchases = runTrace({"--method", "Purchase", tracePath()});
    EXPECT_EQ(
        linesWithoutTimes(purchases.out),
        (std::vector<std::string>{"ECR->terminal " + purchaseShown, "terminal->ECR " + answerShown,
                                  "?             " + customShown}));

    // The hexadecimal as stored, masked too: the frame with its 0x00.
    auto raw = runTrace({"--raw", "--method", "Purchase", tracePath()});
    auto rawLines = linesWithoutTimes(raw.out);
    ASSERT_EQ(rawLines.size(), 3u) << raw.out;
    std::string expectedHex;
    // unsigned char keeps the shift from going negative for bytes above 0x7f. The first byte, '{',
    // is 0x7b and gives "7b"; later ones get a space in front.
    for (unsigned char c : purchaseShown + "\0"s) {
        static const char digits[] = "0123456789abcdef";
        expectedHex += expectedHex.empty() ? "" : " ";
        expectedHex += digits[c >> 4];
        expectedHex += digits[c & 15];
    }
    EXPECT_EQ(rawLines[0], "ECR->terminal " + expectedHex);
    // These are the digits 55000000 in ASCII; the masked number has a star (2a) after its sixth
    // digit, so eight digits in a row would mean a leak.
    EXPECT_EQ(raw.out.find("35 35 30 30 30 30 30 30"), std::string::npos) << "the answer's card";

    auto json = runTrace({"--json", "--method", "Purchase", tracePath()});
    ASSERT_EQ(countOf(json.out, "\n"), 3u) << json.out;
    EXPECT_EQ(json.out.rfind("{\"time\":\"", 0), 0u) << json.out;
    // Starts after the first newline, at the answer's object. Its message is a JSON string there,
    // hence the escaped quotes in the expected text.
    const std::string second = json.out.substr(json.out.find('\n') + 1);
    EXPECT_NE(
        second.find(
            R"(","direction":"terminal->ECR","text":"{\"method\":\"Purchase\",\"step\":0,\"params\":{\"code\":\"00\",\"pan\":\"550000******0004\")"),
        std::string::npos)
        << second;

    // Without --method all five records return, and the first three must equal the bytes that were
    // sent, card and track data included.
    auto plain = runTrace({"--no-mask", tracePath()});
    EXPECT_EQ(plain.err, "morva-trace: card data is not masked (--no-mask)\n");
    auto plainLines = linesWithoutTimes(plain.out);
    ASSERT_EQ(plainLines.size(), 5u) << plain.out;
    EXPECT_EQ(plainLines[0], "ECR->terminal " + purchaseFrame);
    EXPECT_EQ(plainLines[1], "terminal->ECR " + answer);
    EXPECT_EQ(plainLines[2], "?             " + customData);
}

}  // namespace
}  // namespace ethe2e

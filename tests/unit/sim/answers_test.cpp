/*
 * Checks the simulator's answers to bridge requests, as parsed JSON and, for the fixed ones, byte
 * for byte. A request goes through an AnswerBook, toFrame turns the answer into a document with a
 * closing 0x00, and the helpers here take that frame apart again. The book carries state between
 * requests, namely the invoice numbering and the last noted result and error, so tests that depend
 * on it start with a fresh book. The closing tests hold the simulator against the bridge's own
 * answer judges and operation table, so a change on either side shows up here.
 */
#include "sim/answers.hpp"
#include "tests/support/capture.hpp"

#include "bridge/process/operation_table.hpp"
#include "link/handshake/answer.hpp"
#include "sim/answer_shapes.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using morva::records::jsonEntity;
using morva::sim::AnswerBook;
using morva::sim::AnswerSettings;
using morva::sim::toFrame;

namespace json = boost::json;

// The frame as the emulator page sees it: one JSON document before one 0x00 byte.
json::object readFrame(const std::string& frame) {
    EXPECT_FALSE(frame.empty());
    EXPECT_EQ(frame.back(), '\0');
    // The first 0x00 must also be the last byte: for a frame of "{}" and the terminator, find
    // gives 2 and the size is 3. The parse below gets the text without that byte and throws if it
    // is not valid JSON.
    EXPECT_EQ(frame.find('\0'), frame.size() - 1) << "a 0x00 inside the document";
    json::value value = json::parse(std::string_view(frame).substr(0, frame.size() - 1));
    return value.as_object();
}

// An absent parameter gives the marker "<missing>" instead of an exception, so tests can assert
// absence and tell it from a parameter that is present but empty.
std::string paramOf(const json::object& answer, const char* name) {
    const auto& params = answer.at("params").as_object();
    auto it = params.find(name);
    return it == params.end() ? std::string("<missing>")
                              : std::string(it->value().as_string().c_str());
}

// Every admitted operation with the parameters the cash-register page shows for its answer.
struct AdmittedCase {
    // One request and the parameter names its answer must contain. The names in shown are a
    // minimum: further parameters in the answer do not fail the test.
    std::string method;
    morva::records::ParamMap params;
    std::vector<const char*> shown;
};

std::vector<AdmittedCase> admittedCases() {
    // The sale sends merchantId while its answer is expected to show merchant; these are different
    // names, so merchantId is not among the echoed parameters checked later.
    const morva::records::ParamMap sale{{"amount", "1234"}, {"discount", "5"}, {"merchantId", "2"}};
    const std::vector<const char*> saleShown{"amount", "discount", "invoiceNumber", "merchant",
                                             "rrn"};
    const std::vector<const char*> withdrawalShown{"amount", "invoiceNumber", "merchant", "rrn",
                                                   "responseCode"};
    const std::vector<const char*> receiptShown{"responseCode", "receipt"};
    const std::vector<const char*> partsShown{"amount", "amountOfParts", "responseCode"};
    const std::vector<const char*> refundShown{"amount", "agreementNum", "responseCode"};
    const morva::records::ParamMap parts{{"amount", "900"}, {"amountOfParts", "3"}};
    const morva::records::ParamMap refund{{"amount", "300"}, {"agreementNum", "AG7"}};
    return {
        {"PrintHTML", {{"html", "<b>x</b>"}}, {"responseCode"}},
        {"CashAdvance",
         {{"amount", "500"}, {"currencyCode", "980"}, {"accountNumber", "A1"}},
         {"amount", "currencyCode", "accountNumber", "invoiceNumber", "rrn", "responseCode"}},
        {"PingDevice", {}, {"code", "responseCode"}},
        {"GetTerminalInfo", {}, {"version"}},
        {"GetBalance", {}, {"balance"}},
        {"Purchase", sale, saleShown},
        {"Refund", sale, saleShown},
        {"Withdrawal", {{"invoiceNumber", "000042"}}, withdrawalShown},
        {"WithdrawalPartly", {{"amount", "10"}, {"invoiceNumber", "000042"}}, withdrawalShown},
        {"Verify", {{"merchantId", "1"}}, receiptShown},
        {"VerifyCopy", {{"merchantId", "1"}}, receiptShown},
        {"Audit", {{"merchantId", "1"}}, receiptShown},
        {"Cashback",
         {{"amount", "1000"}, {"amountCash", "200"}},
         {"amount", "amountCash", "invoiceNumber", "merchant", "rrn"}},
        {"PrintReceiptNum", {{"invoiceNumber", "000001"}, {"prnFlag", "1"}}, receiptShown},
        {"PrintBatchJournal", {{"merchantId", "1"}}, receiptShown},
        {"CheckConnection", {}, {"code"}},
        {"ReadCardBank", {}, {"track1", "track2", "track3", "hash"}},
        {"ReadCardDiscount", {}, {"track1", "track2", "track3", "hash"}},
        {"ServiceRefund", {{"amount", "70"}, {"rrn", "410000000009"}}, withdrawalShown},
        {"ServicePbP", parts, partsShown},
        {"ServicePbPperiod", parts, partsShown},
        {"ServiceRefPbPperiod", refund, refundShown},
        {"ServicePartlyRefPbPperiod", refund, refundShown},
        {"ServiceRefPbP", refund, refundShown},
        {"ServicePartlyRefPbP", refund, refundShown},
        {"ServiceInstantPbI", parts, partsShown},
        {"ServiceRefPbI", refund, refundShown},
        {"ServicePartlyRefPbI", refund, refundShown},
        {"ServicePbIAct", parts, partsShown},
        {"ServiceRefPbIAct", refund, refundShown},
        {"ServicePartlyRefPbIAct", refund, refundShown},
        {"ServiceGeneric",
         {{"amount", "55"}, {"param", "p=1"}, {"srvNum", "12"}, {"merchantId", "1"}},
         {"amount", "param", "responseCode"}},
    };
}

// Sends each case through one shared book and checks the envelope, the shown parameters, the
// echoed values and the response code. Because the book is shared, generated numbers depend on the
// order of the cases, so only their presence is checked.
TEST(SimAnswers, EveryAdmittedOperationGetsAReadableApprovalOfItsOwnMethod) {
    AnswerBook book(AnswerSettings{});
    for (const auto& c : admittedCases()) {
        SCOPED_TRACE(c.method);
        json::object answer = readFrame(toFrame(book.answer(jsonEntity{c.method, 0, c.params})));
        EXPECT_EQ(answer.at("method"), json::value(c.method));
        EXPECT_EQ(answer.at("step"), json::value(0));
        EXPECT_EQ(answer.at("error"), json::value(false));
        EXPECT_EQ(answer.at("errorDescription"), json::value(""));
        // Values that look like numbers must be JSON strings too, and paramOf relies on this when
        // it reads them with as_string.
        for (const auto& [name, value] : answer.at("params").as_object()) {
            EXPECT_TRUE(value.is_string()) << name;
        }
        for (const char* name : c.shown) {
            EXPECT_NE(paramOf(answer, name), "<missing>") << name;
        }
        // What the request carried comes back as it was sent.
        for (const char* echoed :
             {"amount", "discount", "amountCash", "amountOfParts", "agreementNum", "param",
              "srvNum", "currencyCode", "accountNumber", "invoiceNumber", "rrn"}) {
            auto sent = c.params.find(echoed);
            // A value the request supplied wins over a generated one: Withdrawal sends invoice
            // 000042 and must get 000042 back, not the next number. PrintReceiptNum is left out
            // because its answer is only required to show responseCode and receipt, not the
            // invoice number it was asked for.
            if (sent != c.params.end() && c.method != "PrintReceiptNum") {
                EXPECT_EQ(paramOf(answer, echoed), sent->second) << echoed;
            }
        }
        // Not every answer has to carry a response code; GetTerminalInfo, for one, is only
        // required to show version. Where a code is present it must mean approval.
        if (paramOf(answer, "responseCode") != "<missing>") {
            EXPECT_EQ(paramOf(answer, "responseCode"), "0000");
        }
    }
}

TEST(SimAnswers, PingAnswerIsExactlyTheOneTheProbeAccepts) {
    AnswerBook book(AnswerSettings{});
    // Parameters sent along change nothing.
    for (const morva::records::ParamMap& params :
         {morva::records::ParamMap{}, morva::records::ParamMap{{"x", "1"}}}) {
        // The comparison covers the whole frame, so member order and spacing count as well as
        // values. Wrapping the literal in std::string matters: adding '\0' to a bare literal would
        // be pointer arithmetic and append nothing.
        EXPECT_EQ(toFrame(book.answer(jsonEntity{"PingDevice", 0, params})),
                  std::string("{\"method\":\"PingDevice\",\"step\":0,\"params\":{\"code\":\"00\","
                              "\"responseCode\":\"0000\"},\"error\":false,\"errorDescription\":"
                              "\"\"}") +
                      '\0');
    }
}

// The third setting decides the outcome: true gives result "true" with vendor and model, false
// gives result "false" without the vendor. The message type comes back in both cases.
TEST(SimAnswers, IdentifyReportsVendorAndModelOrRefuses) {
    const jsonEntity identify{"ServiceMessage", 0, {{"msgType", "identify"}}};
    AnswerBook accepting(AnswerSettings{"ABC", "X1", true});
    EXPECT_EQ(toFrame(accepting.answer(identify)),
              std::string("{\"method\":\"ServiceMessage\",\"step\":0,\"params\":{\"model\":\"X1\","
                          "\"msgType\":\"identify\",\"result\":\"true\",\"vendor\":\"ABC\"},"
                          "\"error\":false,\"errorDescription\":\"\"}") +
                  '\0');
    AnswerBook refusing(AnswerSettings{"ABC", "X1", false});
    json::object answer = readFrame(toFrame(refusing.answer(identify)));
    EXPECT_EQ(paramOf(answer, "result"), "false");
    EXPECT_EQ(paramOf(answer, "msgType"), "identify");
    EXPECT_EQ(paramOf(answer, "vendor"), "<missing>");
}

// The book is fresh and nothing has been noted, so the getLast kinds must succeed even without an
// earlier result. It also shows that default settings accept identify.
TEST(SimAnswers, EveryAdmittedServiceMessageKindIsAnsweredWithItsKind) {
    AnswerBook book(AnswerSettings{});
    for (const char* kind :
         {"getMerchantList", "getMaskList", "identify", "getLastResult", "getLastErrorCode",
          "getLastErrorDescription", "getLastStatMsgCode", "getLastStatMsgDescription"}) {
        SCOPED_TRACE(kind);
        json::object answer =
            readFrame(toFrame(book.answer(jsonEntity{"ServiceMessage", 0, {{"msgType", kind}}})));
        EXPECT_EQ(answer.at("method"), json::value("ServiceMessage"));
        EXPECT_EQ(paramOf(answer, "msgType"), kind);
        EXPECT_EQ(paramOf(answer, "result"), "true");
        EXPECT_EQ(answer.at("error"), json::value(false));
    }
}

TEST(SimAnswers, UnknownMethodsAndKindsGetAnErrorAnswer) {
    AnswerBook book(AnswerSettings{});
    // Letter case and blanks count, as they do for the bridge.
    for (const char* method : {"purchase", "Purchase ", "CustomJSON", ""}) {
        // The method comes back exactly as sent, even with a trailing blank or when empty, while
        // the amount is dropped and params stays an empty object.
        EXPECT_EQ(toFrame(book.answer(jsonEntity{method, 0, {{"amount", "1"}}})),
                  "{\"method\":\"" + std::string(method) +
                      "\",\"step\":0,\"params\":{},\"error\":true,\"errorDescription\":"
                      "\"unknown method\"}" +
                      '\0');
    }
    // Here the method is known and only its msgType is not, which has its own error text.
    // "Identify" fails on its capital letter alone.
    for (const char* kind : {"Identify", "debug", ""}) {
        json::object answer =
            readFrame(toFrame(book.answer(jsonEntity{"ServiceMessage", 0, {{"msgType", kind}}})));
        EXPECT_EQ(answer.at("error"), json::value(true)) << kind;
        EXPECT_EQ(answer.at("errorDescription"), json::value("unknown message type")) << kind;
    }
}

TEST(SimAnswers, EachSaleGetsItsOwnInvoiceAndRrn) {
    AnswerBook book(AnswerSettings{});
    json::object first = readFrame(toFrame(book.answer(jsonEntity{"Purchase", 0, {}})));
    json::object second = readFrame(toFrame(book.answer(jsonEntity{"Purchase", 0, {}})));
    // Numbering has to belong to the book: other tests in this process make sales too, yet a new
    // book must begin at 000001, padded to six digits.
    EXPECT_EQ(paramOf(first, "invoiceNumber"), "000001");
    EXPECT_EQ(paramOf(second, "invoiceNumber"), "000002");
    EXPECT_NE(paramOf(first, "rrn"), paramOf(second, "rrn"));
    // A receipt of a few lines, its line feeds escaped inside the document.
    std::string receipt = paramOf(first, "receipt");
    // Parsing has already turned the escapes back into real line feeds, so these can be counted
    // directly.
    EXPECT_GE(std::count(receipt.begin(), receipt.end(), '\n'), 3);
}

TEST(SimAnswers, LastResultFollowsTheNotedAnswers) {
    AnswerBook book(AnswerSettings{});
    // Starts with a failure so that both the last result and the last error have a value to
    // follow. The interrupted answer supplies code 1001 and the description that the queries below
    // expect.
    book.noteResult(morva::sim::interruptedAnswer(jsonEntity{"Purchase", 0, {}}));
    // Captures the book by reference, so the same helper sees the state after each later
    // noteResult.
    auto ask = [&](const char* kind, const char* name) {
        json::object answer =
            readFrame(toFrame(book.answer(jsonEntity{"ServiceMessage", 0, {{"msgType", kind}}})));
        return paramOf(answer, name);
    };
    EXPECT_EQ(ask("getLastResult", "lastResult"), "1001");
    EXPECT_EQ(ask("getLastErrorCode", "lastErrorCode"), "1001");
    EXPECT_EQ(ask("getLastErrorDescription", "lastErrorDescription"), "interrupted");
    book.noteResult(book.answer(jsonEntity{"Purchase", 0, {}}));
    EXPECT_EQ(ask("getLastResult", "lastResult"), "0000");
    // Last result and last error are remembered separately: the approved sale moves the result
    // from 1001 to 0000, but the error code stays at 1001 until another error replaces it.
    EXPECT_EQ(ask("getLastErrorCode", "lastErrorCode"), "1001");
}

// The two lists together name the methods of admittedCases plus ServiceMessage. A new operation
// belongs in one of them, or its card behaviour goes unchecked.
TEST(SimAnswers, CardOperationsAreTheOnesThatWaitForACard) {
    for (const char* method : {"Purchase",
                               "Refund",
                               "Withdrawal",
                               "WithdrawalPartly",
                               "Cashback",
                               "CashAdvance",
                               "ReadCardBank",
                               "ReadCardDiscount",
                               "ServiceRefund",
                               "ServicePbP",
                               "ServicePbPperiod",
                               "ServiceRefPbPperiod",
                               "ServicePartlyRefPbPperiod",
                               "ServiceRefPbP",
                               "ServicePartlyRefPbP",
                               "ServiceInstantPbI",
                               "ServiceRefPbI",
                               "ServicePartlyRefPbI",
                               "ServicePbIAct",
                               "ServiceRefPbIAct",
                               "ServicePartlyRefPbIAct",
                               "ServiceGeneric"}) {
        EXPECT_TRUE(morva::sim::isCardOperation(method)) << method;
    }
    for (const char* method :
         {"PingDevice", "ServiceMessage", "GetTerminalInfo", "GetBalance", "Verify", "VerifyCopy",
          "Audit", "PrintReceiptNum", "PrintBatchJournal", "CheckConnection", "PrintHTML",
          "purchase", "Unknown"}) {
        EXPECT_FALSE(morva::sim::isCardOperation(method)) << method;
    }
}

// Busy and interrupted answers keep the request's method but not its amount, and differ in code,
// 1002 against 1001, and in text. A malformed request yields no method to repeat, so that answer
// is built from the parser's message alone.
TEST(SimAnswers, RefusalsAreErrorAnswersOfTheRequestsMethod) {
    const jsonEntity purchase{"Purchase", 0, {{"amount", "1"}}};
    EXPECT_EQ(toFrame(morva::sim::busyAnswer(purchase)),
              std::string("{\"method\":\"Purchase\",\"step\":0,\"params\":{\"responseCode\":"
                          "\"1002\"},\"error\":true,\"errorDescription\":\"busy\"}") +
                  '\0');
    EXPECT_EQ(toFrame(morva::sim::interruptedAnswer(purchase)),
              std::string("{\"method\":\"Purchase\",\"step\":0,\"params\":{\"responseCode\":"
                          "\"1001\"},\"error\":true,\"errorDescription\":\"interrupted\"}") +
                  '\0');
    json::object malformed = readFrame(toFrame(morva::sim::malformedAnswer("syntax error")));
    EXPECT_EQ(malformed.at("error"), json::value(true));
    EXPECT_EQ(malformed.at("errorDescription"), json::value("malformed request: syntax error"));
}

}  // namespace

namespace {

// Drops the final byte without looking at it, since the judges take the bare document and not the
// frame.
std::string documentOf(const std::string& frame) {
    return frame.substr(0, frame.size() - 1);
}

TEST(SimAnswers, TheBridgesOwnJudgesAcceptThePingAndIdentifyAnswers) {
    AnswerBook book(AnswerSettings{"Morva", "SIM-1", true});
    EXPECT_TRUE(morva::link::handshake::judgeProbeAnswer(
        documentOf(toFrame(book.answer(jsonEntity{"PingDevice", 0, {}})))));
    // The identify judge is checked through what it logs, so the capture has to begin before the
    // call. Searching for a part of the output leaves room for a prefix in front of the vendor
    // text, which has two blanks after the comma.
    testsupport::captureStderr();
    morva::link::handshake::judgeIdentifyAnswer(documentOf(
        toFrame(book.answer(jsonEntity{"ServiceMessage", 0, {{"msgType", "identify"}}}))));
    std::string logged = testsupport::takeStderr();
    EXPECT_NE(logged.find("Vendor: Morva,  model: SIM-1\n"), std::string::npos) << logged;
}

}  // namespace

namespace {

// The simulator answers what the bridge forwards, no more and no less.
TEST(SimAnswers, EveryRowOfTheOperationTableHasAnAnswerShapeAndNoShapeIsExtra) {
    for (const auto& row : morva::bridge::operationTable()) {
        SCOPED_TRACE(std::string(row.method));
        // ServiceMessage has a row in the table but must have no shape, as its answers depend on
        // msgType. The two sides of the comparison therefore differ for that one row only.
        EXPECT_EQ(morva::sim::findShape(row.method) != nullptr, row.method != "ServiceMessage");
    }
    // The opposite direction: the loop above cannot notice a shape whose method the bridge does
    // not know.
    for (const auto& shape : morva::sim::answerShapes()) {
        EXPECT_NE(morva::bridge::findOperation(shape.method), nullptr) << shape.method;
    }
}

}  // namespace

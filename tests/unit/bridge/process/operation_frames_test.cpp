// Every admitted operation, with the exact frame it writes.

#include "bridge/process/operation_table.hpp"
#include "process_fixture.hpp"

#include <set>

namespace processtest {
namespace {

// Every request carries every parameter name any row admits, plus names no row admits, so
// each row must pick exactly its own. "merchantId" holds an ampersand to show the compact
// encoding; "html" holds markup to show the HTML-preserving one.
morva::records::ParamMap everyParameter() {
    // The values all differ, so a value written under the wrong name would show in the frame.
    // "Amount" differs from "amount" only in case and must not be taken for it. "msgType" is left
    // out here and added by the test for the cases that need it.
    return {
        {"accountNumber", "4111"}, {"agreementNum", "AG9"}, {"amount", "100"},
        {"amountCash", "50"},      {"amountOfParts", "3"},  {"currencyCode", "980"},
        {"discount", "5"},         {"facepay", "0"},        {"html", "<b>&amp;</b>"},
        {"invoiceNumber", "12"},   {"merchantId", "M&1"},   {"param", "P"},
        {"prnFlag", "1"},          {"rrn", "R7"},           {"srvNum", "S2"},
        {"Amount", "wrong case"},  {"extra", "dropped"},
    };
}

// One expected result: the method to send, the kind of service message if there is one, and the
// complete document that must be written for it.
struct FrameCase {
    std::string method;
    std::string msgType;  // for "ServiceMessage" only
    std::string document;
};

// googletest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of FrameCase. A failing case is then shown as, for example, "ServiceMessage/identify".
void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.method << (c.msgType.empty() ? "" : "/" + c.msgType);
}

// The list is built on the first call and then shared by reference. Both the parameterized test
// and the check against the operation table read it, so a case added here counts for both.
const std::vector<FrameCase>& frameCases() {
    static const std::vector<FrameCase> cases = {
        {"PrintHTML", "",
         "{\"method\":\"PrintHTML\",\"step\":0,\"params\":{\"html\":\"<b>&amp;</b>\"}}\n"},
        {"CashAdvance", "",
         R"({"method":"CashAdvance","step":0,"params":{"accountNumber":"4111","amount":"100","currencyCode":"980","merchantId":"M\u00261"}})"},
        {"PingDevice", "", R"({"method":"PingDevice","step":0})"},
        {"GetTerminalInfo", "", R"({"method":"GetTerminalInfo","step":0})"},
        {"GetBalance", "", R"({"method":"GetBalance","step":0})"},
        {"Purchase", "",
         R"({"method":"Purchase","step":0,"params":{"amount":"100","discount":"5","facepay":"0","merchantId":"M\u00261"}})"},
        {"Refund", "",
         R"({"method":"Refund","step":0,"params":{"amount":"100","discount":"5","merchantId":"M\u00261","rrn":"R7"}})"},
        {"Withdrawal", "", R"({"method":"Withdrawal","step":0,"params":{"invoiceNumber":"12"}})"},
        {"WithdrawalPartly", "",
         R"({"method":"WithdrawalPartly","step":0,"params":{"amount":"100","invoiceNumber":"12"}})"},
        {"Verify", "", R"({"method":"Verify","step":0,"params":{"merchantId":"M\u00261"}})"},
        {"VerifyCopy", "",
         R"({"method":"VerifyCopy","step":0,"params":{"merchantId":"M\u00261"}})"},
        {"Audit", "", R"({"method":"Audit","step":0,"params":{"merchantId":"M\u00261"}})"},
        {"Cashback", "",
         R"({"method":"Cashback","step":0,"params":{"amount":"100","amountCash":"50","merchantId":"M\u00261"}})"},
        {"PrintReceiptNum", "",
         R"({"method":"PrintReceiptNum","step":0,"params":{"invoiceNumber":"12","prnFlag":"1"}})"},
        {"PrintBatchJournal", "",
         R"({"method":"PrintBatchJournal","step":0,"params":{"merchantId":"M\u00261"}})"},
        {"CheckConnection", "", R"({"method":"CheckConnection","step":0})"},
        {"ReadCardBank", "", R"({"method":"ReadCardBank","step":0})"},
        {"ReadCardDiscount", "", R"({"method":"ReadCardDiscount","step":0})"},
        {"ServiceRefund", "",
         R"({"method":"ServiceRefund","step":0,"params":{"amount":"100","rrn":"R7"}})"},
        {"ServicePbP", "",
         R"({"method":"ServicePbP","step":0,"params":{"amount":"100","amountOfParts":"3","merchantId":"M\u00261"}})"},
        {"ServicePbPperiod", "",
         R"({"method":"ServicePbPperiod","step":0,"params":{"amount":"100","amountOfParts":"3"}})"},
        {"ServiceRefPbPperiod", "",
         R"({"method":"ServiceRefPbPperiod","step":0,"params":{"agreementNum":"AG9","amount":"100"}})"},
        {"ServicePartlyRefPbPperiod", "",
         R"({"method":"ServicePartlyRefPbPperiod","step":0,"params":{"agreementNum":"AG9","amount":"100"}})"},
        {"ServiceRefPbP", "",
         R"({"method":"ServiceRefPbP","step":0,"params":{"agreementNum":"AG9","amount":"100"}})"},
        {"ServicePartlyRefPbP", "",
         R"({"method":"ServicePartlyRefPbP","step":0,"params":{"agreementNum":"AG9","amount":"100"}})"},
        {"ServiceInstantPbI", "",
         R"({"method":"ServiceInstantPbI","step":0,"params":{"amount":"100","amountOfParts":"3"}})"},
        {"ServiceRefPbI", "",
         R"({"method":"ServiceRefPbI","step":0,"params":{"agreementNum":"AG9","amount":"100"}})"},
        {"ServicePartlyRefPbI", "",
         R"({"method":"ServicePartlyRefPbI","step":0,"params":{"agreementNum":"AG9","amount":"100"}})"},
        {"ServicePbIAct", "",
         R"({"method":"ServicePbIAct","step":0,"params":{"amount":"100","amountOfParts":"3"}})"},
        {"ServiceRefPbIAct", "",
         R"({"method":"ServiceRefPbIAct","step":0,"params":{"agreementNum":"AG9","amount":"100"}})"},
        {"ServicePartlyRefPbIAct", "",
         R"({"method":"ServicePartlyRefPbIAct","step":0,"params":{"agreementNum":"AG9","amount":"100"}})"},
        {"ServiceGeneric", "",
         R"({"method":"ServiceGeneric","step":0,"params":{"amount":"100","merchantId":"M\u00261","param":"P","srvNum":"S2"}})"},
        {"ServiceMessage", "interrupt",
         R"({"method":"ServiceMessage","step":0,"params":{"msgType":"interrupt"}})"},
        {"ServiceMessage", "getMerchantList",
         R"({"method":"ServiceMessage","step":0,"params":{"msgType":"getMerchantList"}})"},
        {"ServiceMessage", "getMaskList",
         R"({"method":"ServiceMessage","step":0,"params":{"msgType":"getMaskList"}})"},
        {"ServiceMessage", "identify",
         R"({"method":"ServiceMessage","step":0,"params":{"msgType":"identify"}})"},
        {"ServiceMessage", "getLastResult",
         R"({"method":"ServiceMessage","step":0,"params":{"msgType":"getLastResult"}})"},
        {"ServiceMessage", "getLastErrorCode",
         R"({"method":"ServiceMessage","step":0,"params":{"msgType":"getLastErrorCode"}})"},
        {"ServiceMessage", "getLastErrorDescription",
         R"({"method":"ServiceMessage","step":0,"params":{"msgType":"getLastErrorDescription"}})"},
        {"ServiceMessage", "getLastStatMsgCode",
         R"({"method":"ServiceMessage","step":0,"params":{"msgType":"getLastStatMsgCode"}})"},
        {"ServiceMessage", "getLastStatMsgDescription",
         R"({"method":"ServiceMessage","step":0,"params":{"msgType":"getLastStatMsgDescription"}})"},
    };
    return cases;
}

// Joins the common fixture to the parameter interface. googletest builds a new object for each
// case, so no case depends on what another one did.
class AdmittedFrame : public ProcessTest, public ::testing::WithParamInterface<FrameCase> {};

// Sends one request holding far more than the operation admits and expects a single frame with
// just its own parameters.
TEST_P(AdmittedFrame, WritesOnlyItsParametersInKeyOrder) {
    const FrameCase& c = GetParam();
    morva::records::ParamMap params = everyParameter();
    // The map is a copy made for this case, so adding the kind does not carry over to other cases.
    // Methods without a kind run without the "msgType" key.
    if (!c.msgType.empty()) {
        params["msgType"] = c.msgType;
    }
    // The raw text is not a request at all, so a frame built from it and not from the parsed
    // fields could not match the expected document.
    Outcome outcome = run({c.method, 0, params}, "raw bytes are not read for this method");
    EXPECT_FALSE(outcome.result) << outcome.result.message();
    // This has to be an ASSERT: with no frame written, the index on the next line would be out of
    // range.
    ASSERT_EQ(writer.frames.size(), 1u);
    // One comparison covers the choice of parameters, their order, the escaping and the line feed
    // at the end, because any difference in the bytes fails it.
    EXPECT_EQ(writer.frames[0], frame(c.document));
    // An ordinary operation leaves no other trace: nothing logged, no message to the session, and
    // the debug switch still off.
    EXPECT_TRUE(outcome.log.empty());
    EXPECT_TRUE(session.messages.empty());
    EXPECT_FALSE(debug.isOn());
}

INSTANTIATE_TEST_SUITE_P(AllOperations, AdmittedFrame, ::testing::ValuesIn(frameCases()),
                         [](const auto& testInfo) {
                             // Test names must be unique and may not hold a slash, so the two
                             // parts are joined directly, as in "ServiceMessageidentify". Without
                             // the kind, the nine ServiceMessage cases would share one name.
                             return testInfo.param.method + testInfo.param.msgType;
                         });

// Holds the case list and the table to each other in both directions: a new row without a frame
// case fails, and so does a case whose row was removed.
TEST(OperationTable, HoldsExactlyTheOperationsAboveAndNoOther) {
    std::set<std::string> tested;
    std::set<std::string> testedKinds;
    for (const FrameCase& c : frameCases()) {
        // The set folds the nine ServiceMessage cases into one name, which matches the single row
        // expected in the table.
        tested.insert(c.method);
        if (!c.msgType.empty()) {
            testedKinds.insert(c.msgType);
        }
    }
    std::set<std::string> table;
    for (const morva::bridge::OperationRow& row : morva::bridge::operationTable()) {
        // The second member of the result is false if the name was already in the set. The
        // comparison of sets further down could not show a row that appears twice.
        EXPECT_TRUE(table.insert(std::string(row.method)).second) << "twice: " << row.method;
    }
    EXPECT_EQ(table, tested);
    // The two iterators come from separate calls, so this relies on serviceMessageKinds giving
    // access to the same container each time. Copying into a set makes the order of the kinds
    // irrelevant.
    std::set<std::string> kinds(morva::bridge::serviceMessageKinds().begin(),
                                morva::bridge::serviceMessageKinds().end());
    EXPECT_EQ(kinds, testedKinds);
}

// With no parameters, or a params member of null (no map at all), every admitted
// parameter is still written, as empty text.
TEST_F(ProcessTest, MissingParametersAreWrittenAsEmptyText) {
    Outcome outcome = run({"Purchase", 0, {}});
    EXPECT_FALSE(outcome.result);
    ASSERT_EQ(writer.frames.size(), 1u);
    EXPECT_EQ(
        writer.frames[0],
        frame(
            R"({"method":"Purchase","step":0,"params":{"amount":"","discount":"","facepay":"","merchantId":""}})"));

    // The writer keeps its frames from one run to the next, so they are cleared for the count and
    // the index below to speak of the second run alone.
    writer.frames.clear();
    outcome = run({"PrintHTML", 0, {}});
    EXPECT_FALSE(outcome.result);
    ASSERT_EQ(writer.frames.size(), 1u);
    EXPECT_EQ(writer.frames[0],
              frame("{\"method\":\"PrintHTML\",\"step\":0,\"params\":{\"html\":\"\"}}\n"));
}

TEST_F(ProcessTest, ValuesAreReEncodedNotCopied) {
    Outcome outcome = run({"Purchase", 0, {{"amount", "1\"2\\3\n<>&"}, {"merchantId", "Тест"}}});
    EXPECT_FALSE(outcome.result);
    ASSERT_EQ(writer.frames.size(), 1u);
    EXPECT_EQ(
        writer.frames[0],
        frame(
            R"({"method":"Purchase","step":0,"params":{"amount":"1\"2\\3\n\u003c\u003e\u0026","discount":"","facepay":"","merchantId":"Тест"}})"));
}

}  // namespace
}  // namespace processtest

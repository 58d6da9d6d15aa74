/*
 * Holds the approval answers as constant tables: field lists first, then one row per method that
 * points to its list. Operations with the same answer share a list, so changing a list changes the
 * answer of each method that uses it. A lookup by method name gives the row, and the code that
 * builds the answer walks its fields from first to last. That order matters, because a receipt is
 * made from the fields placed before it.
 */
#include "sim/answer_shapes.hpp"

#include <algorithm>
#include <array>

namespace morva::sim {

namespace {

using S = FieldSource;
using Fields = AnswerField;

// Shared by PingDevice and CheckConnection.
constexpr std::array<Fields, 2> ping{{{"code", S::fixed, "00"}, {"responseCode", S::approved}}};
constexpr std::array<Fields, 2> terminalInfo{
    {{"version", S::fixed, "1.0.0"}, {"responseCode", S::approved}}};
// The balance is the same text whatever was sold or refunded before; only the merchant depends on
// the request.
constexpr std::array<Fields, 3> balance{
    {{"balance", S::fixed, "150000"}, {"merchant", S::merchant}, {"responseCode", S::approved}}};
constexpr std::array<Fields, 1> printHtml{{{"responseCode", S::approved}}};
// The answer has no amount, invoice number or RRN, so the receipt has none of these to show, only
// its heading, merchant and closing line.
constexpr std::array<Fields, 2> receipt{{{"responseCode", S::approved}, {"receipt", S::receipt}}};
// Purchase and Refund both use this list, so a refund also gets a new invoice number. An RRN sent
// with the request is kept. The receipt stays last: moved above "rrn", it would be printed without
// the RRN.
constexpr std::array<Fields, 7> sale{{{"amount", S::echo},
                                      {"discount", S::echo},
                                      {"invoiceNumber", S::newInvoice},
                                      {"merchant", S::merchant},
                                      {"rrn", S::givenOrNewRrn},
                                      {"responseCode", S::approved},
                                      {"receipt", S::receipt}}};
// Unlike a sale, this keeps the invoice number the request names and makes a new one only when
// that is empty. For example, a request with invoiceNumber "000007" is answered with "000007".
constexpr std::array<Fields, 6> withdrawal{{{"amount", S::echo},
                                            {"invoiceNumber", S::givenOrNewInvoice},
                                            {"merchant", S::merchant},
                                            {"rrn", S::givenOrNewRrn},
                                            {"responseCode", S::approved},
                                            {"receipt", S::receipt}}};
// Both amounts are returned, but the receipt prints only "amount". The RRN is new even when the
// request carries one.
constexpr std::array<Fields, 7> cashback{{{"amount", S::echo},
                                          {"amountCash", S::echo},
                                          {"invoiceNumber", S::newInvoice},
                                          {"merchant", S::merchant},
                                          {"rrn", S::newRrn},
                                          {"responseCode", S::approved},
                                          {"receipt", S::receipt}}};
constexpr std::array<Fields, 8> cashAdvance{{{"amount", S::echo},
                                             {"currencyCode", S::echo},
                                             {"accountNumber", S::echo},
                                             {"invoiceNumber", S::newInvoice},
                                             {"merchant", S::merchant},
                                             {"rrn", S::newRrn},
                                             {"responseCode", S::approved},
                                             {"receipt", S::receipt}}};
// Read results are constant: the request does not influence them, no counter moves and no receipt
// is made. The two card reads carry the same field names and differ only in their texts.
constexpr std::array<Fields, 5> cardReadBank{
    {{"track1", S::fixed, "%B4000001234567899^MORVA/SIMULATOR^2912101000000000?"},
     {"track2", S::fixed, ";4000001234567899=29121010000000000000?"},
     {"track3", S::fixed, ""},
     {"hash", S::fixed, "9f2c41d07a5be3816e04c2f1d93a7b58"},
     {"responseCode", S::approved}}};
constexpr std::array<Fields, 5> cardReadDiscount{
    {{"track1", S::fixed, ""},
     {"track2", S::fixed, ";7770001234567=0000?"},
     {"track3", S::fixed, ""},
     {"hash", S::fixed, "5d1e7c3a90b24f68e1c0a7d3b25f9e14"},
     {"responseCode", S::approved}}};
// Starts an agreement, so its number comes from the counter; partsRefund below echoes the number
// the request gives instead.
constexpr std::array<Fields, 7> parts{{{"amount", S::echo},
                                       {"amountOfParts", S::echo},
                                       {"agreementNum", S::newAgreement},
                                       {"invoiceNumber", S::newInvoice},
                                       {"rrn", S::newRrn},
                                       {"responseCode", S::approved},
                                       {"receipt", S::receipt}}};
// The agreement number ties the refund to an earlier parts answer, but nothing here checks that
// such an agreement was ever issued.
constexpr std::array<Fields, 6> partsRefund{{{"amount", S::echo},
                                             {"agreementNum", S::echo},
                                             {"invoiceNumber", S::newInvoice},
                                             {"rrn", S::newRrn},
                                             {"responseCode", S::approved},
                                             {"receipt", S::receipt}}};
// "param" and "srvNum" go back as they came.
constexpr std::array<Fields, 8> generic{{{"amount", S::echo},
                                         {"param", S::echo},
                                         {"srvNum", S::echo},
                                         {"merchant", S::merchant},
                                         {"invoiceNumber", S::newInvoice},
                                         {"rrn", S::newRrn},
                                         {"responseCode", S::approved},
                                         {"receipt", S::receipt}}};

// Names for the takesCard column, so that the rows below read without a bare true or false.
constexpr bool card = true;
constexpr bool noCard = false;

// Each row keeps a span of a list above, not a copy, so the lists need static storage. The size is
// written out: when adding a row, raise 32 as well. Too many rows do not compile, but too few
// would leave a row with an empty method name at the end.
constexpr std::array<AnswerShape, 32> shapes{{
    {"PrintHTML", noCard, printHtml},
    {"CashAdvance", card, cashAdvance},
    {"PingDevice", noCard, ping},
    {"GetTerminalInfo", noCard, terminalInfo},
    {"GetBalance", noCard, balance},
    {"Purchase", card, sale},
    {"Refund", card, sale},
    {"Withdrawal", card, withdrawal},
    {"WithdrawalPartly", card, withdrawal},
    {"Verify", noCard, receipt},
    {"VerifyCopy", noCard, receipt},
    {"Audit", noCard, receipt},
    {"Cashback", card, cashback},
    {"PrintReceiptNum", noCard, receipt},
    {"PrintBatchJournal", noCard, receipt},
    {"CheckConnection", noCard, ping},
    {"ReadCardBank", card, cardReadBank},
    {"ReadCardDiscount", card, cardReadDiscount},
    {"ServiceRefund", card, withdrawal},
    {"ServicePbP", card, parts},
    {"ServicePbPperiod", card, parts},
    {"ServiceRefPbPperiod", card, partsRefund},
    {"ServicePartlyRefPbPperiod", card, partsRefund},
    {"ServiceRefPbP", card, partsRefund},
    {"ServicePartlyRefPbP", card, partsRefund},
    {"ServiceInstantPbI", card, parts},
    {"ServiceRefPbI", card, partsRefund},
    {"ServicePartlyRefPbI", card, partsRefund},
    {"ServicePbIAct", card, parts},
    {"ServiceRefPbIAct", card, partsRefund},
    {"ServicePartlyRefPbIAct", card, partsRefund},
    {"ServiceGeneric", card, generic},
}};

}  // namespace

// The span views static data and stays valid for the whole run.
std::span<const AnswerShape> answerShapes() {
    return shapes;
}

// Compares the exact name, case included, so "purchase" does not find "Purchase". The scan is
// linear, which is cheap for 32 rows. The pointer leads into the table itself: it needs no release
// and stays valid.
const AnswerShape* findShape(std::string_view method) {
    auto it = std::find_if(shapes.begin(), shapes.end(),
                           [&](const AnswerShape& shape) { return shape.method == method; });
    return it == shapes.end() ? nullptr : &*it;
}

}  // namespace morva::sim

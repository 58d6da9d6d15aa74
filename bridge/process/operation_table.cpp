#include "bridge/process/operation_table.hpp"

#include <algorithm>
#include <array>

namespace morva::bridge {

namespace {

using Names = std::string_view;

constexpr std::array<Names, 0> none{};
constexpr std::array<Names, 1> html{"html"};
constexpr std::array<Names, 1> merchantId{"merchantId"};
constexpr std::array<Names, 1> invoiceNumber{"invoiceNumber"};
constexpr std::array<Names, 1> msgType{"msgType"};
constexpr std::array<Names, 2> amountInvoiceNumber{"amount", "invoiceNumber"};
constexpr std::array<Names, 2> invoiceNumberPrnFlag{"invoiceNumber", "prnFlag"};
constexpr std::array<Names, 2> amountRrn{"amount", "rrn"};
constexpr std::array<Names, 2> amountAmountOfParts{"amount", "amountOfParts"};
constexpr std::array<Names, 2> amountAgreementNum{"amount", "agreementNum"};
constexpr std::array<Names, 3> cashback{"amount", "amountCash", "merchantId"};
constexpr std::array<Names, 3> servicePbP{"amount", "amountOfParts", "merchantId"};
constexpr std::array<Names, 4> cashAdvance{"amount", "merchantId", "currencyCode", "accountNumber"};
constexpr std::array<Names, 4> purchase{"amount", "discount", "merchantId", "facepay"};
constexpr std::array<Names, 4> refund{"amount", "discount", "merchantId", "rrn"};
constexpr std::array<Names, 4> serviceGeneric{"amount", "param", "srvNum", "merchantId"};

constexpr std::array<Names, 9> kinds{
    "interrupt",
    "getMerchantList",
    "getMaskList",
    "identify",
    "getLastResult",
    "getLastErrorCode",
    "getLastErrorDescription",
    "getLastStatMsgCode",
    "getLastStatMsgDescription",
};

constexpr RecordKind withParams = RecordKind::jsonEntity;
constexpr RecordKind noParams = RecordKind::jsonEntityNoParams;

constexpr std::array<OperationRow, 33> table{{
    {"PrintHTML", RecordKind::htmlPreserving, html, none},
    {"CashAdvance", withParams, cashAdvance, none},
    {"PingDevice", noParams, none, none},
    {"GetTerminalInfo", noParams, none, none},
    {"GetBalance", noParams, none, none},
    {"Purchase", withParams, purchase, none},
    {"Refund", withParams, refund, none},
    {"Withdrawal", withParams, invoiceNumber, none},
    {"WithdrawalPartly", withParams, amountInvoiceNumber, none},
    {"Verify", withParams, merchantId, none},
    {"VerifyCopy", withParams, merchantId, none},
    {"Audit", withParams, merchantId, none},
    {"Cashback", withParams, cashback, none},
    {"PrintReceiptNum", withParams, invoiceNumberPrnFlag, none},
    {"PrintBatchJournal", withParams, merchantId, none},
    {"CheckConnection", noParams, none, none},
    {"ReadCardBank", noParams, none, none},
    {"ReadCardDiscount", noParams, none, none},
    {"ServiceRefund", withParams, amountRrn, none},
    {"ServicePbP", withParams, servicePbP, none},
    {"ServicePbPperiod", withParams, amountAmountOfParts, none},
    {"ServiceRefPbPperiod", withParams, amountAgreementNum, none},
    {"ServicePartlyRefPbPperiod", withParams, amountAgreementNum, none},
    {"ServiceRefPbP", withParams, amountAgreementNum, none},
    {"ServicePartlyRefPbP", withParams, amountAgreementNum, none},
    {"ServiceInstantPbI", withParams, amountAmountOfParts, none},
    {"ServiceRefPbI", withParams, amountAgreementNum, none},
    {"ServicePartlyRefPbI", withParams, amountAgreementNum, none},
    {"ServicePbIAct", withParams, amountAmountOfParts, none},
    {"ServiceRefPbIAct", withParams, amountAgreementNum, none},
    {"ServicePartlyRefPbIAct", withParams, amountAgreementNum, none},
    {"ServiceGeneric", withParams, serviceGeneric, none},
    {"ServiceMessage", withParams, msgType, kinds},
}};

}  // namespace

std::span<const OperationRow> operationTable() {
    return table;
}

std::span<const std::string_view> serviceMessageKinds() {
    return kinds;
}

const OperationRow* findOperation(std::string_view method) {
    // Thirty-three rows: a straight scan costs less than building any index.
    auto it = std::find_if(table.begin(), table.end(),
                           [&](const OperationRow& row) { return row.method == method; });
    return it == table.end() ? nullptr : &*it;
}

}  // namespace morva::bridge

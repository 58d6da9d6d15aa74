#include "sim/answers.hpp"

#include "bridge/records/encode.hpp"

#include <cctype>
#include <cstdio>
#include <map>

namespace sim {

namespace {

using records::commonResponse;
using records::jsonEntity;
using records::param;

// Answer shapes; every admitted operation has one.
enum class Kind {
    ping,
    terminalInfo,
    balance,
    checkConnection,
    printHtml,
    sale,        // Purchase, Refund
    withdrawal,  // Withdrawal, WithdrawalPartly, ServiceRefund
    receipt,     // reports and copies
    cashback,
    cashAdvance,
    cardRead,
    parts,        // payments in parts and instalments
    partsRefund,  // their refunds, whole or partial
    generic,      // ServiceGeneric
    serviceMessage,
};

const std::map<std::string_view, Kind>& kinds() {
    static const std::map<std::string_view, Kind> table = {
        {"PrintHTML", Kind::printHtml},
        {"CashAdvance", Kind::cashAdvance},
        {"PingDevice", Kind::ping},
        {"GetTerminalInfo", Kind::terminalInfo},
        {"GetBalance", Kind::balance},
        {"Purchase", Kind::sale},
        {"Refund", Kind::sale},
        {"Withdrawal", Kind::withdrawal},
        {"WithdrawalPartly", Kind::withdrawal},
        {"Verify", Kind::receipt},
        {"VerifyCopy", Kind::receipt},
        {"Audit", Kind::receipt},
        {"Cashback", Kind::cashback},
        {"PrintReceiptNum", Kind::receipt},
        {"PrintBatchJournal", Kind::receipt},
        {"CheckConnection", Kind::checkConnection},
        {"ReadCardBank", Kind::cardRead},
        {"ReadCardDiscount", Kind::cardRead},
        {"ServiceRefund", Kind::withdrawal},
        {"ServicePbP", Kind::parts},
        {"ServicePbPperiod", Kind::parts},
        {"ServiceRefPbPperiod", Kind::partsRefund},
        {"ServicePartlyRefPbPperiod", Kind::partsRefund},
        {"ServiceRefPbP", Kind::partsRefund},
        {"ServicePartlyRefPbP", Kind::partsRefund},
        {"ServiceInstantPbI", Kind::parts},
        {"ServiceRefPbI", Kind::partsRefund},
        {"ServicePartlyRefPbI", Kind::partsRefund},
        {"ServicePbIAct", Kind::parts},
        {"ServiceRefPbIAct", Kind::partsRefund},
        {"ServicePartlyRefPbIAct", Kind::partsRefund},
        {"ServiceGeneric", Kind::generic},
        {"ServiceMessage", Kind::serviceMessage},
    };
    return table;
}

bool takesCard(Kind kind) {
    switch (kind) {
        case Kind::sale:
        case Kind::withdrawal:
        case Kind::cashback:
        case Kind::cashAdvance:
        case Kind::cardRead:
        case Kind::parts:
        case Kind::partsRefund:
        case Kind::generic:
            return true;
        default:
            return false;
    }
}

commonResponse reply(const jsonEntity& request, records::ParamMap params) {
    commonResponse answer;
    answer.Method = request.Method;
    answer.Step = request.Step;
    answer.Params = std::move(params);
    return answer;
}

commonResponse failure(const jsonEntity& request, records::ParamMap params,
                       std::string description) {
    commonResponse answer = reply(request, std::move(params));
    answer.Error = true;
    answer.ErrorDescription = std::move(description);
    return answer;
}

std::string numbered(std::uint32_t value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*u", width, static_cast<unsigned>(value));
    return text;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// The given value, or the fallback when the request left it empty.
std::string orElse(const std::string& value, std::string fallback) {
    return value.empty() ? fallback : value;
}

}  // namespace

bool isCardOperation(std::string_view method) {
    auto it = kinds().find(method);
    return it != kinds().end() && takesCard(it->second);
}

bool isInterrupt(const jsonEntity& request) {
    return request.Method == "ServiceMessage" && param(request.Params, "msgType") == "interrupt";
}

commonResponse busyAnswer(const jsonEntity& request) {
    return failure(request, {{"responseCode", std::string(busyCode)}}, "busy");
}

commonResponse interruptedAnswer(const jsonEntity& request) {
    return failure(request, {{"responseCode", std::string(interruptedCode)}}, "interrupted");
}

commonResponse interruptAnswer(bool cancelled) {
    jsonEntity request{"ServiceMessage", 0, {}};
    return reply(request, {{"msgType", "interrupt"}, {"result", cancelled ? "true" : "false"}});
}

commonResponse malformedAnswer(std::string_view why) {
    return failure(jsonEntity{}, {{"responseCode", std::string(refusedCode)}},
                   "malformed request: " + std::string(why));
}

commonResponse statusMessage() {
    jsonEntity request{"ServiceMessage", 0, {}};
    return reply(request, {{"msgType", "statusMessage"},
                           {"statMsgCode", "1"},
                           {"statMsgDescription", "Insert card"}});
}

std::string toFrame(const commonResponse& answer) {
    return records::frame(records::encode(answer));
}

std::string AnswerBook::nextInvoice() {
    return numbered(++invoice_, 6);
}

std::string AnswerBook::nextRrn() {
    return "41" + numbered(++rrn_, 10);
}

std::string AnswerBook::nextAgreement() {
    return "AG" + numbered(++agreement_, 8);
}

void AnswerBook::noteResult(const commonResponse& answer) {
    lastResponseCode_ = param(answer.Params, "responseCode");
    if (answer.Error) {
        lastErrorCode_ = lastResponseCode_;
        lastErrorDescription_ = answer.ErrorDescription;
    }
}

commonResponse AnswerBook::serviceMessage(const jsonEntity& request) {
    const std::string& kind = param(request.Params, "msgType");
    records::ParamMap params{{"msgType", kind}, {"result", "true"}};
    if (kind == "identify") {
        if (!settings_.identify) {
            params["result"] = "false";
        } else {
            params["vendor"] = settings_.vendor;
            params["model"] = settings_.model;
        }
    } else if (kind == "getMerchantList") {
        params["merchantList"] = "1;2";
    } else if (kind == "getMaskList") {
        params["maskList"] = "4*;5*;2*";
    } else if (kind == "getLastResult") {
        params["lastResult"] = lastResponseCode_;
    } else if (kind == "getLastErrorCode") {
        params["lastErrorCode"] = lastErrorCode_;
    } else if (kind == "getLastErrorDescription") {
        params["lastErrorDescription"] = lastErrorDescription_;
    } else if (kind == "getLastStatMsgCode") {
        params["statMsgCode"] = "0";
    } else if (kind == "getLastStatMsgDescription") {
        params["statMsgDescription"] = "Ready";
    } else if (kind == "interrupt") {
        params["result"] = "false";  // the terminal decides this one; nothing to cancel here
    } else {
        return failure(request, {{"msgType", kind}}, "unknown message type");
    }
    return reply(request, std::move(params));
}

commonResponse AnswerBook::answer(const jsonEntity& request) {
    auto it = kinds().find(request.Method);
    if (it == kinds().end()) {
        return failure(request, {}, "unknown method");
    }
    const auto& in = request.Params;
    const std::string code(approvedCode);
    const std::string merchant = orElse(param(in, "merchantId"), "1");
    auto receiptText = [&](const std::string& amount, const std::string& invoice,
                           const std::string& rrn) {
        std::string text = upper(settings_.vendor) + " " + settings_.model + "\n" +
                           upper(request.Method) + "\nMERCHANT: " + merchant;
        if (!amount.empty()) {
            text += "\nAMOUNT: " + amount;
        }
        if (!invoice.empty()) {
            text += "\nINVOICE: " + invoice;
        }
        if (!rrn.empty()) {
            text += "\nRRN: " + rrn;
        }
        return text + "\nAPPROVED";
    };

    switch (it->second) {
        case Kind::ping:
            return reply(request, {{"code", "00"}, {"responseCode", code}});
        case Kind::checkConnection:
            return reply(request, {{"code", "00"}, {"responseCode", code}});
        case Kind::terminalInfo:
            return reply(request, {{"version", "1.0.0"}, {"responseCode", code}});
        case Kind::balance:
            return reply(request,
                         {{"balance", "150000"}, {"merchant", merchant}, {"responseCode", code}});
        case Kind::printHtml:
            return reply(request, {{"responseCode", code}});
        case Kind::receipt:
            return reply(request, {{"responseCode", code}, {"receipt", receiptText("", "", "")}});
        case Kind::sale: {
            std::string invoice = nextInvoice();
            std::string rrn = orElse(param(in, "rrn"), nextRrn());
            return reply(request, {{"amount", param(in, "amount")},
                                   {"discount", param(in, "discount")},
                                   {"invoiceNumber", invoice},
                                   {"merchant", merchant},
                                   {"rrn", rrn},
                                   {"responseCode", code},
                                   {"receipt", receiptText(param(in, "amount"), invoice, rrn)}});
        }
        case Kind::withdrawal: {
            std::string invoice = orElse(param(in, "invoiceNumber"), nextInvoice());
            std::string rrn = orElse(param(in, "rrn"), nextRrn());
            return reply(request, {{"amount", param(in, "amount")},
                                   {"invoiceNumber", invoice},
                                   {"merchant", merchant},
                                   {"rrn", rrn},
                                   {"responseCode", code},
                                   {"receipt", receiptText(param(in, "amount"), invoice, rrn)}});
        }
        case Kind::cashback: {
            std::string invoice = nextInvoice();
            std::string rrn = nextRrn();
            return reply(request, {{"amount", param(in, "amount")},
                                   {"amountCash", param(in, "amountCash")},
                                   {"invoiceNumber", invoice},
                                   {"merchant", merchant},
                                   {"rrn", rrn},
                                   {"responseCode", code},
                                   {"receipt", receiptText(param(in, "amount"), invoice, rrn)}});
        }
        case Kind::cashAdvance: {
            std::string invoice = nextInvoice();
            std::string rrn = nextRrn();
            return reply(request, {{"amount", param(in, "amount")},
                                   {"currencyCode", param(in, "currencyCode")},
                                   {"accountNumber", param(in, "accountNumber")},
                                   {"invoiceNumber", invoice},
                                   {"merchant", merchant},
                                   {"rrn", rrn},
                                   {"responseCode", code},
                                   {"receipt", receiptText(param(in, "amount"), invoice, rrn)}});
        }
        case Kind::cardRead: {
            bool bank = request.Method == "ReadCardBank";
            return reply(
                request,
                {{"track1", bank ? "%B4000001234567899^MORVA/SIMULATOR^2912101000000000?" : ""},
                 {"track2",
                  bank ? ";4000001234567899=29121010000000000000?" : ";7770001234567=0000?"},
                 {"track3", ""},
                 {"hash",
                  bank ? "9f2c41d07a5be3816e04c2f1d93a7b58" : "5d1e7c3a90b24f68e1c0a7d3b25f9e14"},
                 {"responseCode", code}});
        }
        case Kind::parts: {
            std::string invoice = nextInvoice();
            std::string rrn = nextRrn();
            return reply(request, {{"amount", param(in, "amount")},
                                   {"amountOfParts", param(in, "amountOfParts")},
                                   {"agreementNum", nextAgreement()},
                                   {"invoiceNumber", invoice},
                                   {"rrn", rrn},
                                   {"responseCode", code},
                                   {"receipt", receiptText(param(in, "amount"), invoice, rrn)}});
        }
        case Kind::partsRefund: {
            std::string invoice = nextInvoice();
            std::string rrn = nextRrn();
            return reply(request, {{"amount", param(in, "amount")},
                                   {"agreementNum", param(in, "agreementNum")},
                                   {"invoiceNumber", invoice},
                                   {"rrn", rrn},
                                   {"responseCode", code},
                                   {"receipt", receiptText(param(in, "amount"), invoice, rrn)}});
        }
        case Kind::generic: {
            std::string invoice = nextInvoice();
            std::string rrn = nextRrn();
            return reply(request, {{"amount", param(in, "amount")},
                                   {"param", param(in, "param")},
                                   {"srvNum", param(in, "srvNum")},
                                   {"merchant", merchant},
                                   {"invoiceNumber", invoice},
                                   {"rrn", rrn},
                                   {"responseCode", code},
                                   {"receipt", receiptText(param(in, "amount"), invoice, rrn)}});
        }
        case Kind::serviceMessage:
            return serviceMessage(request);
    }
    return failure(request, {}, "unknown method");
}

}  // namespace sim

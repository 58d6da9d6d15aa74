/*
 * Builds the simulated terminal's replies. An ordinary request is checked against the operation
 * table, then its answer shape is filled field by field from the request, the settings and the
 * counters; service messages take a path of their own. Counters and the last result live in the
 * AnswerBook, while busy, interrupted and malformed answers are free functions that leave them
 * alone. The book does not note its own answers: the caller passes them to noteResult(), and later
 * queries report what was noted. It takes no lock, so calls on one book must not overlap.
 */
#include "sim/answers.hpp"

#include "bridge/process/operation_table.hpp"
#include "bridge/records/encode.hpp"
#include "sim/answer_shapes.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

namespace morva::sim {

namespace {

using records::commonResponse;
using records::jsonEntity;
using records::param;

// Method and Step are copied from the request, so the reply names what it answers. The error flag
// is left as a new record has it; failure() sets it on top of this.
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

// The width is a minimum, not a limit: with width 6, 42 gives "000042" and 1000000 gives all seven
// digits. A 32-bit value has at most ten digits, so the buffer is large enough for the widths used
// here.
std::string numbered(std::uint32_t value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*u", width, static_cast<unsigned>(value));
    return text;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // std::toupper is undefined for negative values other than EOF, and a plain char may be
        // negative for non-ASCII bytes; hence the cast.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// The given value, or the fallback when the request left it empty.
std::string orElse(const std::string& value, std::string fallback) {
    return value.empty() ? fallback : value;
}

}  // namespace

// An unknown method counts as no card operation, and so does "ServiceMessage", which has no shape.
bool isCardOperation(std::string_view method) {
    const AnswerShape* shape = findShape(method);
    return shape != nullptr && shape->takesCard;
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

// There is no request to copy from, so one with step 0 is made for reply(). A cancel that found
// nothing to stop is still a normal reply, with result "false", not an error.
commonResponse interruptAnswer(bool cancelled) {
    jsonEntity request{"ServiceMessage", 0, {}};
    return reply(request, {{"msgType", "interrupt"}, {"result", cancelled ? "true" : "false"}});
}

// Nothing usable was parsed, so method and step are those of a default record.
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

// Incremented before use: the first number of a new book is "000001".
std::string AnswerBook::nextInvoice() {
    return numbered(++invoice_, 6);
}

// The prefix and ten digits make twelve characters for every counter value; the first is
// "410000000001".
std::string AnswerBook::nextRrn() {
    return "41" + numbered(++rrn_, 10);
}

std::string AnswerBook::nextAgreement() {
    return "AG" + numbered(++agreement_, 8);
}

// A later success replaces the last response code but leaves the last error in place. After a busy
// answer and then an approval, getLastResult gives "0000", while getLastErrorCode still gives
// "1002".
void AnswerBook::noteResult(const commonResponse& answer) {
    lastResponseCode_ = param(answer.Params, "responseCode");
    if (answer.Error) {
        lastErrorCode_ = lastResponseCode_;
        lastErrorDescription_ = answer.ErrorDescription;
    }
}

commonResponse AnswerBook::serviceMessage(const jsonEntity& request) {
    const std::string& kind = param(request.Params, "msgType");
    const auto& admitted = bridge::serviceMessageKinds();
    // The kinds admitted are the bridge's own list, so the simulator and the bridge agree on what
    // is unknown.
    if (std::find(admitted.begin(), admitted.end(), kind) == admitted.end()) {
        return failure(request, {{"msgType", kind}}, "unknown message type");
    }
    records::ParamMap params{{"msgType", kind}, {"result", "true"}};
    if (kind == "identify") {
        if (!settings_.identify) {
            // Vendor and model are left out here, not sent empty.
            params["result"] = "false";
        } else {
            params["vendor"] = settings_.vendor;
            params["model"] = settings_.model;
        }
    } else if (kind == "interrupt") {
        params["result"] = "false";  // the terminal decides this one; nothing to cancel here
    } else {
        // Every other kind reports one value of its own.
        const std::pair<std::string_view, std::pair<const char*, std::string>> reports[] = {
            {"getMerchantList", {"merchantList", "1;2"}},
            {"getMaskList", {"maskList", "4*;5*;2*"}},
            {"getLastResult", {"lastResult", lastResponseCode_}},
            {"getLastErrorCode", {"lastErrorCode", lastErrorCode_}},
            {"getLastErrorDescription", {"lastErrorDescription", lastErrorDescription_}},
            {"getLastStatMsgCode", {"statMsgCode", "0"}},
            {"getLastStatMsgDescription", {"statMsgDescription", "Ready"}},
        };
        for (const auto& [name, report] : reports) {
            if (name == kind) {
                params[report.first] = report.second;
            }
        }
    }
    return reply(request, std::move(params));
}

std::string AnswerBook::fieldValue(const AnswerField& field, const jsonEntity& request,
                                   const records::ParamMap& soFar) {
    const auto& in = request.Params;
    switch (field.source) {
        case FieldSource::fixed:
            return std::string(field.text);
        case FieldSource::echo:
            // One name serves as both the request's parameter and the answer's field.
            return param(in, std::string(field.name));
        case FieldSource::merchant:
            return orElse(param(in, "merchantId"), "1");
        case FieldSource::newInvoice:
            return nextInvoice();
        case FieldSource::newRrn:
            return nextRrn();
        case FieldSource::newAgreement:
            return nextAgreement();
        case FieldSource::givenOrNewInvoice:
            // nextInvoice() is an argument and runs even when the request's number is used. With
            // the counter at 4, a given number is returned as it is, yet the next new one is
            // "000006".
            return orElse(param(in, "invoiceNumber"), nextInvoice());
        case FieldSource::givenOrNewRrn:
            return orElse(param(in, "rrn"), nextRrn());
        case FieldSource::approved:
            return std::string(approvedCode);
        case FieldSource::receipt:
            // Sees only the fields already filled in, so the shape must list it after those it
            // prints.
            return receiptText(request, soFar);
    }
    // Every source returns above; this is for a value outside the enumeration.
    return {};
}

// With the default settings, a first Purchase of amount "1500" with an empty merchantId gives the
// lines "MORVA SIM-1", "PURCHASE", "MERCHANT: 1", "AMOUNT: 1500", "INVOICE: 000001", "RRN:
// 410000000001" and "APPROVED".
std::string AnswerBook::receiptText(const jsonEntity& request,
                                    const records::ParamMap& soFar) const {
    std::string text = upper(settings_.vendor) + " " + settings_.model + "\n" +
                       upper(request.Method) +
                       "\nMERCHANT: " + orElse(param(request.Params, "merchantId"), "1");
    for (const auto& [label, name] :
         {std::pair{"AMOUNT", "amount"}, {"INVOICE", "invoiceNumber"}, {"RRN", "rrn"}}) {
        // Read from the answer, not the request, so that a number just drawn from a counter is the
        // one printed.
        const std::string& value = param(soFar, name);
        if (!value.empty()) {
            text += std::string("\n") + label + ": " + value;
        }
    }
    return text + "\nAPPROVED";
}

commonResponse AnswerBook::answer(const jsonEntity& request) {
    if (bridge::findOperation(request.Method) == nullptr) {
        return failure(request, {}, "unknown method");
    }
    // Must come before the shape lookup, which has no entry for this method and would end in
    // "unknown method".
    if (request.Method == "ServiceMessage") {
        return serviceMessage(request);
    }
    const AnswerShape* shape = findShape(request.Method);
    // Covers an operation that the bridge admits but the shape table does not list.
    if (shape == nullptr) {
        return failure(request, {}, "unknown method");
    }
    records::ParamMap params;
    for (const AnswerField& field : shape->fields) {
        // Evaluated once per field, since a second call would advance a counter again.
        std::string value = fieldValue(field, request, params);
        params[std::string(field.name)] = std::move(value);
    }
    return reply(request, std::move(params));
}

}  // namespace morva::sim

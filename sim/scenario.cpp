#include "sim/scenario.hpp"

#include <algorithm>
#include <array>

namespace morva::sim {

namespace {

constexpr std::array<DeclineCode, 6> declines{{
    {"0005", "do not honour"},
    {"0051", "insufficient funds"},
    {"0054", "expired card"},
    {"0055", "incorrect PIN"},
    {"0057", "transaction not permitted"},
    {"0061", "exceeds amount limit"},
}};

}  // namespace

bool CallSelector::matches(std::uint32_t call) const {
    if (!listed.empty()) {
        return std::find(listed.begin(), listed.end(), call) != listed.end();
    }
    return call >= from && (call - from) % every == 0;
}

const Rule* Scenario::select(std::string_view method, std::uint32_t call) const {
    for (std::string_view name : {method, anyMethod}) {
        auto it = methods.find(name);
        if (it == methods.end()) {
            continue;
        }
        for (const Rule& rule : it->second) {
            if (rule.calls.matches(call)) {
                return &rule;
            }
        }
    }
    return nullptr;
}

std::span<const DeclineCode> declineCodes() {
    return declines;
}

const DeclineCode* findDeclineCode(std::string_view code) {
    auto it = std::find_if(declines.begin(), declines.end(),
                           [&](const DeclineCode& d) { return d.code == code; });
    return it == declines.end() ? nullptr : &*it;
}

records::commonResponse shapedAnswer(const Rule& rule, records::commonResponse answer) {
    if (rule.decline) {
        const DeclineCode* decline = findDeclineCode(*rule.decline);
        answer.Params = {{"responseCode", *rule.decline}};
        answer.Error = true;
        answer.ErrorDescription = decline ? std::string(decline->description) : "declined";
    }
    const AnswerPatch& patch = rule.answer;
    if (patch.method) {
        answer.Method = *patch.method;
    }
    if (patch.step) {
        answer.Step = *patch.step;
    }
    for (const auto& name : patch.removed) {
        answer.Params.erase(name);
    }
    for (const auto& [name, value] : patch.params) {
        answer.Params[name] = value;
    }
    if (patch.error) {
        answer.Error = *patch.error;
    }
    if (patch.errorDescription) {
        answer.ErrorDescription = *patch.errorDescription;
    }
    return answer;
}

}  // namespace morva::sim

#pragma once
// What a scenario file makes the terminal do, per method and per call number, instead of its
// ordinary behaviour.

#include "bridge/records/records.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morva::sim {

// Which calls of a method a rule applies to, counted from 1 for each method.
struct CallSelector {
    std::vector<std::uint32_t> listed;  // these calls only; empty: the progression below
    std::uint32_t every = 1;            // every Nth call ...
    std::uint32_t from = 1;             // ... starting with this one

    bool matches(std::uint32_t call) const;
};

// Changes to the answer the terminal would give otherwise.
struct AnswerPatch {
    std::optional<std::string> method;
    std::optional<std::int32_t> step;
    records::ParamMap params;          // set, replacing what was there
    std::vector<std::string> removed;  // parameters taken out
    std::optional<bool> error;
    std::optional<std::string> errorDescription;
};

enum class Hangup {
    no,
    instead,  // the connection is closed where the answer would have been written
    after,    // the answer is written, then the connection is closed
};

struct Rule {
    CallSelector calls;
    std::optional<std::string> decline;  // a canned decline code instead of the approval
    AnswerPatch answer;
    std::optional<std::chrono::milliseconds> delay;  // how long the answer takes
    std::vector<std::string> before;  // unsolicited frames (0x00 included) ahead of the answer
    std::vector<std::string> after;   // and after it
    std::size_t pieces = 0;           // write the rule's frames in pieces of this many bytes
    std::chrono::milliseconds pieceGap{5};
    Hangup hangup = Hangup::no;
    bool silent = false;  // the request is read and never answered
};

// Methods named "*" stand for every method a scenario does not name itself.
inline constexpr std::string_view anyMethod = "*";

struct Scenario {
    std::map<std::string, std::vector<Rule>, std::less<>> methods;

    // The first rule of the method that applies to this call, else the first of "*";
    // nullptr when none does and the terminal behaves as it always does.
    const Rule* select(std::string_view method, std::uint32_t call) const;
    // The line of the first rule that closes the connection; 0 when none does (a
    // pseudo-terminal has no connection to close).
    std::size_t closingLine = 0;
};

// The canned decline codes a rule may name, with the description the terminal gives.
struct DeclineCode {
    std::string_view code;
    std::string_view description;
};
std::span<const DeclineCode> declineCodes();
const DeclineCode* findDeclineCode(std::string_view code);

// The answer a rule turns `ordinary` into.
records::commonResponse shapedAnswer(const Rule& rule, records::commonResponse ordinary);

}  // namespace morva::sim

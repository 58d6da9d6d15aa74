/*
 * Checks how scenario text becomes either a Scenario or a ScenarioError, and how a Scenario then
 * picks the rule for a method and a call number. parseScenario takes text from memory and uses the
 * name it is given in its messages, while loadScenario starts from a path. Both return a variant,
 * so a test first checks which alternative it holds and then takes it out. The refusal and
 * selection tests loop over tables, and the rest spell out one input each. The tests share no
 * state, so their order does not matter.
 */
#include "sim/scenario_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using morva::sim::Scenario;
using morva::sim::ScenarioError;

// One refused input. The text is usually written with escaped line feeds, because the line number
// in the message is part of what is checked.
struct MalformedCase {
    const char* name;
    std::string text;
    std::string expected;  // the whole message after "morva-term-sim: "
};

TEST(SimScenarioReader, RefusesAMalformedFileWithItsLineAndReason) {
    const std::vector<MalformedCase> cases = {
        {"empty", "", "s.json:1: invalid JSON: incomplete JSON"},
        {"syntax", "{\n  \"Purchase\": {\n    \"decline\": 0051\n  }\n}",
         "s.json:3: invalid JSON: syntax error"},
        {"cut short", "{\n  \"Purchase\": {\n", "s.json:3: invalid JSON: incomplete JSON"},
        {"a second document", "{}\n\n{}", "s.json:3: invalid JSON: extra data"},
        {"not an object", "[\n]", "s.json:1: a scenario must be an object"},
        {"unknown method", "{\n  \"//\": \"x\",\n  \"Purchse\": {}\n}",
         "s.json:3: unknown method \"Purchse\" (an admitted operation or \"*\")"},
        {"method in other case", "{\"purchase\": {}}",
         "s.json:1: unknown method \"purchase\" (an admitted operation or \"*\")"},
        {"rule not an object", "{\n\"Purchase\": 5\n}",
         "s.json:2: a method takes a rule or a list of rules"},
        {"second rule not an object", "{\"Purchase\": [\n  {},\n  \"x\"\n]}",
         "s.json:3: a rule must be an object"},
        {"unknown member", "{\"Refund\": {\n  \"calls\": [1],\n  \"delay\": 5\n}}",
         "s.json:3: unknown member \"delay\" in a rule"},
        {"unknown decline code", "{\"Purchase\": {\"decline\": \"9\"}}",
         "s.json:1: unknown decline code \"9\" (known: 0005, 0051, 0054, 0055, 0057, 0061; any "
         "other through \"answer\")"},
        {"decline not a string", "{\"Purchase\": {\n\"decline\": 51}}",
         "s.json:2: \"decline\" must be a string"},
        {"no call listed", "{\"Purchase\": {\"calls\": []}}", "s.json:1: \"calls\" lists no call"},
        {"call zero", "{\"Purchase\": {\"calls\": [\n1,\n0]}}",
         "s.json:3: \"calls\" must be from 1 to 4294967295"},
        {"call not a number", "{\"Purchase\": {\"calls\": [\"2\"]}}",
         "s.json:1: \"calls\" must be a whole number"},
        {"every zero", "{\"Purchase\": {\"calls\": {\n\"every\": 0}}}",
         "s.json:2: \"every\" must be from 1 to 4294967295"},
        {"calls neither", "{\"Purchase\": {\"calls\": 3}}",
         "s.json:1: \"calls\" must be a list of call numbers or an object of \"every\" and "
         "\"from\""},
        {"calls unknown member", "{\"Purchase\": {\"calls\": {\"each\": 2}}}",
         "s.json:1: unknown member \"each\" in \"calls\""},
        {"negative delay", "{\"Purchase\": {\n\n\"delayMs\": -1}}",
         "s.json:3: \"delayMs\" must be a whole number"},
        {"fractional delay", "{\"Purchase\": {\"delayMs\": 1.5}}",
         "s.json:1: \"delayMs\" must be a whole number"},
        {"delay over a day", "{\"Purchase\": {\"delayMs\": 86400001}}",
         "s.json:1: \"delayMs\" must be from 0 to 86400000"},
        {"zero pieces", "{\"*\": {\"pieces\": 0}}", "s.json:1: \"pieces\" must be from 1 to 65536"},
        {"close when", "{\"Purchase\": {\"close\": \"later\"}}",
         "s.json:1: \"close\" must be \"instead\" (of the answer) or \"after\" (it)"},
        {"silent not a flag", "{\"PingDevice\": {\"silent\": \"yes\"}}",
         "s.json:1: \"silent\" must be true or false"},
        {"silent with an answer", "{\"PingDevice\": {\n\"silent\": true,\n\"answer\": {}}}",
         "s.json:3: \"answer\" does not go with \"silent\": nothing is answered"},
        {"close instead with a decline",
         "{\"Purchase\": {\"close\": \"instead\",\n\"decline\": \"0051\"}}",
         "s.json:2: \"decline\" does not go with \"close\": \"instead\": nothing is answered"},
        {"answer not an object", "{\"Purchase\": {\"answer\": []}}",
         "s.json:1: \"answer\" must be an object"},
        {"answer unknown member", "{\"Purchase\": {\"answer\": {\n\"Params\": {}}}}",
         "s.json:2: unknown member \"Params\" in \"answer\""},
        {"parameter a number",
         "{\"Purchase\": {\"answer\": {\"params\": {\n\"rrn\": \"1\",\n\"amount\": 100}}}}",
         "s.json:3: parameter \"amount\" must be a string (or null to remove it)"},
        // Lines are found by the decoded names, escapes and "/" in them included.
        {"escaped method name", "{\n\"Purch\\u0061se\": {\n\"x\": 1}}",
         "s.json:3: unknown member \"x\" in a rule"},
        {"slash in a parameter name",
         "{\"Purchase\": {\"answer\": {\"params\": {\n\"a\": \"1\",\n\"a/b~\": 5}}}}",
         "s.json:3: parameter \"a/b~\" must be a string (or null to remove it)"},
        {"step fractional", "{\"Purchase\": {\"answer\": {\"step\": 0.5}}}",
         "s.json:1: \"step\" must be a 32-bit whole number"},
        {"step too large", "{\"Purchase\": {\"answer\": {\"step\": 2147483648}}}",
         "s.json:1: \"step\" must be a 32-bit whole number"},
        {"error not a flag", "{\"Purchase\": {\"answer\": {\"error\": 1}}}",
         "s.json:1: \"error\" must be true or false"},
        {"before not a list", "{\"Purchase\": {\"before\": {}}}",
         "s.json:1: \"before\" must be a list of messages"},
        {"message a number", "{\"Purchase\": {\"after\": [\n{},\n7]}}",
         "s.json:3: a message must be an object or a string"},
        {"message with a 0x00", "{\"Purchase\": {\"before\": [\"a\\u0000b\"]}}",
         "s.json:1: a message must not hold a 0x00 byte: it would end it early"},
    };
    for (const auto& c : cases) {
        // All cases fail on the same source lines, so the trace is what tells in the output which
        // one it was.
        SCOPED_TRACE(c.name);
        auto result = morva::sim::parseScenario(c.text, "s.json");
        // Has to stop the test when a text is accepted, since std::get would throw on the wrong
        // alternative. The cases after that one are then not run.
        ASSERT_TRUE(std::holds_alternative<ScenarioError>(result));
        // The whole text is compared, so changing the wording of a message in the reader means
        // changing this table too.
        EXPECT_EQ(std::get<ScenarioError>(result).text(), c.expected);
    }
}

// Nothing was read, so the message has the path and the reason but no line number.
TEST(SimScenarioReader, AFileThatCannotBeOpenedIsNamed) {
    auto result = morva::sim::loadScenario("/nonexistent/dir/s.json");
    ASSERT_TRUE(std::holds_alternative<ScenarioError>(result));
    // The reason is the usual POSIX wording for a missing file; a system that words it differently
    // would fail here.
    EXPECT_EQ(std::get<ScenarioError>(result).text(),
              "/nonexistent/dir/s.json: cannot open: No such file or directory");
}

// One text uses both forms of a method's value, a list of rules and a single rule, and both forms
// of "calls". The "//" members stand at the top and inside a rule, and neither becomes a method or
// an error.
TEST(SimScenarioReader, ReadsEveryMemberAndIgnoresComments) {
    auto result = morva::sim::parseScenario(R"({
  "//": "top",
  "Purchase": [
    {"//": "first", "calls": [2, 4], "decline": "0051", "delayMs": 30},
    {"calls": {"every": 3, "from": 1}, "pieces": 4, "pieceGapMs": 0,
     "answer": {"method": "Refund", "step": 2, "params": {"rrn": "9", "receipt": null},
                "error": true, "errorDescription": "no"},
     "before": [{"method": "X", "a": [1, "\u00e9"]}, "raw text"], "after": [{}],
     "close": "after"}
  ],
  "*": {"silent": true, "before": ["s"]},
  "ServiceMessage": {"close": "instead"}
})",
                                            "s.json");
    // The streamed message is evaluated only when the assertion fails, so taking out the error
    // does not throw on success.
    ASSERT_TRUE(std::holds_alternative<Scenario>(result)) << std::get<ScenarioError>(result).text();
    const auto& scenario = std::get<Scenario>(result);
    // Guards the two index accesses below.
    ASSERT_EQ(scenario.methods.at("Purchase").size(), 2u);
    const auto& first = scenario.methods.at("Purchase")[0];
    EXPECT_EQ(first.calls.listed, (std::vector<std::uint32_t>{2, 4}));
    EXPECT_EQ(first.decline, "0051");
    EXPECT_EQ(first.delay, std::chrono::milliseconds(30));
    const auto& second = scenario.methods.at("Purchase")[1];
    // The object form of "calls" leaves the list empty and fills every and from instead; with 3
    // and 1 the rule means calls 1, 4, 7 and so on.
    EXPECT_TRUE(second.calls.listed.empty());
    EXPECT_EQ(second.calls.every, 3u);
    EXPECT_EQ(second.calls.from, 1u);
    EXPECT_EQ(second.pieces, 4u);
    // An explicit 0 is accepted as a gap.
    EXPECT_EQ(second.pieceGap, std::chrono::milliseconds(0));
    EXPECT_EQ(second.answer.method, "Refund");
    EXPECT_EQ(second.answer.step, 2);
    // A null parameter is not kept as an empty value: "receipt" is missing here and stands in the
    // removed list below.
    EXPECT_EQ(second.answer.params, (morva::records::ParamMap{{"rrn", "9"}}));
    EXPECT_EQ(second.answer.removed, (std::vector<std::string>{"receipt"}));
    EXPECT_EQ(second.answer.error, true);
    EXPECT_EQ(second.answer.errorDescription, "no");
    // Objects written compactly in their own order, strings as they are; each with a 0x00.
    using namespace std::string_literals;
    EXPECT_EQ(second.before, (std::vector<std::string>{
                                 "{\"method\":\"X\",\"a\":[1,\"\xc3\xa9\"]}\0"s, "raw text\0"s}));
    EXPECT_EQ(second.after, (std::vector<std::string>{"{}\0"s}));
    EXPECT_EQ(second.hangup, morva::sim::Hangup::after);
    // A single rule is stored as a list of one, hence the index, and "*" is a key like a method
    // name.
    EXPECT_TRUE(scenario.methods.at("*")[0].silent);
    EXPECT_EQ(scenario.methods.at("ServiceMessage")[0].hangup, morva::sim::Hangup::instead);
    // The first rule that closes a connection, for the pty's refusal.
    EXPECT_EQ(scenario.closingLine, 9u);
}

// Guards the scenario files against a change in the reader that would refuse them. A new file has
// to be added to the list by name to be covered.
TEST(SimScenarioReader, TheShippedScenariosAreAccepted) {
    for (const char* name : {"decline", "interrupt-mid-purchase", "answers-in-pieces",
                             "closes-during-card-operation", "ignores-ping"}) {
        // MORVA_SCENARIO_DIR has to be defined by the build as the directory of these files.
        auto result =
            morva::sim::loadScenario(std::string(MORVA_SCENARIO_DIR) + "/" + name + ".json");
        EXPECT_TRUE(std::holds_alternative<Scenario>(result))
            << std::get<ScenarioError>(result).text();
    }
}

struct SelectionCase {
    const char* name;
    std::string calls;                  // the "calls" member, or empty for none
    // In rising order, as the loop collects them, so the listed "[5, 2]" gives 2, 5.
    std::vector<std::uint32_t> chosen;  // of the calls 1..10
};

// Without "from", a rule with "every": 3 starts at call 3, not 1; with "from": 1 it gives 1, 4, 7,
// 10. With "from" alone each later call counts as well. The two together step on from the start:
// every 2 from 5 gives 5, 7, 9.
TEST(SimScenarioSelection, ARuleAppliesToTheCallsItNames) {
    const std::vector<SelectionCase> cases = {
        {"every call", "", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"listed", "[5, 2]", {2, 5}},
        {"every third", "{\"every\": 3}", {3, 6, 9}},
        {"every third from the first", "{\"every\": 3, \"from\": 1}", {1, 4, 7, 10}},
        {"from the fourth", "{\"from\": 4}", {4, 5, 6, 7, 8, 9, 10}},
        {"every second from the fifth", "{\"every\": 2, \"from\": 5}", {5, 7, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty calls string leaves the member out altogether, which is how a rule for every
        // call is written. The decline is there to give the rule something to do.
        std::string text = "{\"Purchase\": {" +
                           (c.calls.empty() ? std::string() : "\"calls\": " + c.calls + ", ") +
                           "\"decline\": \"0051\"}}";
        auto result = morva::sim::parseScenario(text, "s.json");
        ASSERT_TRUE(std::holds_alternative<Scenario>(result));
        const auto& scenario = std::get<Scenario>(result);
        std::vector<std::uint32_t> chosen;
        // Calls are counted from 1, in line with the reader refusing a 0 in "calls".
        for (std::uint32_t call = 1; call <= 10; ++call) {
            if (scenario.select("Purchase", call) != nullptr) {
                chosen.push_back(call);
            }
        }
        EXPECT_EQ(chosen, c.chosen);
        // There is no "*" rule in this text, so a method without rules of its own gets none.
        EXPECT_EQ(scenario.select("Refund", 1), nullptr);
    }
}

// The rules under the method's own name are tried in file order, and those under "*" come into
// play when none of them names the call.
TEST(SimScenarioSelection, TheFirstRuleThatAppliesWinsThenTheRulesForAnyMethod) {
    auto result = morva::sim::parseScenario(R"({
  "Purchase": [{"calls": [2], "decline": "0005"}, {"calls": [2, 3], "decline": "0051"}],
  "*": {"calls": [1], "pieces": 3}
})",
                                            "s.json");
    ASSERT_TRUE(std::holds_alternative<Scenario>(result));
    const auto& scenario = std::get<Scenario>(result);
    // Both Purchase rules list call 2, and the earlier one wins; call 3 is left to the second.
    EXPECT_EQ(scenario.select("Purchase", 2)->decline, "0005");
    EXPECT_EQ(scenario.select("Purchase", 3)->decline, "0051");
    // Having rules of its own does not shut a method off from "*": neither Purchase rule lists
    // call 1, so the "*" rule applies.
    EXPECT_EQ(scenario.select("Purchase", 1)->pieces, 3u);
    EXPECT_EQ(scenario.select("Purchase", 4), nullptr);
    // The call number given is the one matched against "*" too, so call 1 fits and call 2 does
    // not.
    EXPECT_EQ(scenario.select("GetBalance", 1)->pieces, 3u);
    EXPECT_EQ(scenario.select("GetBalance", 2), nullptr);
}

}  // namespace

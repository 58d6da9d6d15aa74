#include "sim/scenario_reader.hpp"

#include "bridge/process/operation_table.hpp"
#include "bridge/records/encode.hpp"
#include "bridge/records/framer.hpp"
#include "sim/json_lines.hpp"
#include "util/net.hpp"

#include <boost/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <sstream>

namespace morva::sim {

namespace {

// Comments: a "//" member is allowed in every object and ignored.
constexpr std::string_view commentMember = "//";

// Thrown inside the reader only, caught at its edge and returned as a ScenarioError.
struct Refusal {
    std::string pointer;
    std::string reason;
};

[[noreturn]] void refuse(const std::string& pointer, std::string reason) {
    throw Refusal{pointer, std::move(reason)};
}

std::string quoted(std::string_view text) {
    return json::serialize(json::string(text));
}

std::string member(const std::string& pointer, std::string_view name) {
    return pointer + "/" + JsonLines::pointerPart(name);
}

const json::object& objectAt(const json::value& value, const std::string& pointer,
                             std::string_view what) {
    if (!value.is_object()) {
        refuse(pointer, std::string(what) + " must be an object");
    }
    return value.as_object();
}

// Every member must be one of `known` (or a comment).
void onlyKnown(const json::object& object, const std::string& pointer,
               std::initializer_list<std::string_view> known, std::string_view where) {
    for (const auto& entry : object) {
        std::string_view name = entry.key();
        if (name == commentMember) {
            continue;
        }
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            refuse(member(pointer, name),
                   "unknown member " + quoted(name) + " in " + std::string(where));
        }
    }
}

std::uint64_t wholeNumber(const json::value& value, const std::string& pointer,
                          std::string_view name, std::uint64_t least, std::uint64_t most) {
    std::uint64_t number = 0;
    if (value.is_uint64()) {
        number = value.as_uint64();
    } else if (value.is_int64() && value.as_int64() >= 0) {
        number = static_cast<std::uint64_t>(value.as_int64());
    } else {
        refuse(pointer, quoted(name) + " must be a whole number");
    }
    if (number < least || number > most) {
        refuse(pointer, quoted(name) + " must be from " + std::to_string(least) + " to " +
                            std::to_string(most));
    }
    return number;
}

std::string text(const json::value& value, const std::string& pointer, std::string_view name) {
    if (!value.is_string()) {
        refuse(pointer, quoted(name) + " must be a string");
    }
    return std::string(value.as_string());
}

bool flag(const json::value& value, const std::string& pointer, std::string_view name) {
    if (!value.is_bool()) {
        refuse(pointer, quoted(name) + " must be true or false");
    }
    return value.as_bool();
}

constexpr std::uint64_t maxCall = std::numeric_limits<std::uint32_t>::max();
// A day: longer is a typing error, not a test.
constexpr std::uint64_t maxMilliseconds = 24ull * 3600 * 1000;
constexpr std::uint64_t maxPieces = 65536;

CallSelector callSelector(const json::value& value, const std::string& pointer) {
    CallSelector calls;
    if (value.is_array()) {
        const auto& listed = value.as_array();
        if (listed.empty()) {
            refuse(pointer, "\"calls\" lists no call");
        }
        for (std::size_t i = 0; i < listed.size(); ++i) {
            calls.listed.push_back(static_cast<std::uint32_t>(
                wholeNumber(listed[i], pointer + "/" + std::to_string(i), "calls", 1, maxCall)));
        }
        return calls;
    }
    if (!value.is_object()) {
        refuse(pointer,
               "\"calls\" must be a list of call numbers or an object of \"every\" "
               "and \"from\"");
    }
    const auto& object = value.as_object();
    onlyKnown(object, pointer, {"every", "from"}, "\"calls\"");
    if (const auto* every = object.if_contains("every")) {
        calls.every = static_cast<std::uint32_t>(
            wholeNumber(*every, member(pointer, "every"), "every", 1, maxCall));
        calls.from = calls.every;  // "every third" starts with the third
    }
    if (const auto* from = object.if_contains("from")) {
        calls.from = static_cast<std::uint32_t>(
            wholeNumber(*from, member(pointer, "from"), "from", 1, maxCall));
    }
    return calls;
}

AnswerPatch answerPatch(const json::value& value, const std::string& pointer) {
    const auto& object = objectAt(value, pointer, "\"answer\"");
    onlyKnown(object, pointer, {"method", "step", "params", "error", "errorDescription"},
              "\"answer\"");
    AnswerPatch patch;
    if (const auto* method = object.if_contains("method")) {
        patch.method = text(*method, member(pointer, "method"), "method");
    }
    if (const auto* step = object.if_contains("step")) {
        std::string at = member(pointer, "step");
        if (!step->is_int64() || step->as_int64() < std::numeric_limits<std::int32_t>::min() ||
            step->as_int64() > std::numeric_limits<std::int32_t>::max()) {
            refuse(at, "\"step\" must be a 32-bit whole number");
        }
        patch.step = static_cast<std::int32_t>(step->as_int64());
    }
    if (const auto* params = object.if_contains("params")) {
        std::string at = member(pointer, "params");
        for (const auto& entry : objectAt(*params, at, "\"params\"")) {
            std::string name(entry.key());
            if (entry.value().is_null()) {
                patch.removed.push_back(name);
            } else if (entry.value().is_string()) {
                patch.params[name] = std::string(entry.value().as_string());
            } else {
                refuse(member(at, name),
                       "parameter " + quoted(name) + " must be a string (or null to remove it)");
            }
        }
    }
    if (const auto* error = object.if_contains("error")) {
        patch.error = flag(*error, member(pointer, "error"), "error");
    }
    if (const auto* description = object.if_contains("errorDescription")) {
        patch.errorDescription =
            text(*description, member(pointer, "errorDescription"), "errorDescription");
    }
    return patch;
}

// Unsolicited messages: an object is written compactly, a string as it is; each gets its 0x00.
std::vector<std::string> messages(const json::value& value, const std::string& pointer,
                                  std::string_view name) {
    if (!value.is_array()) {
        refuse(pointer, quoted(name) + " must be a list of messages");
    }
    std::vector<std::string> frames;
    const auto& list = value.as_array();
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::string at = pointer + "/" + std::to_string(i);
        std::string document;
        if (list[i].is_object()) {
            document = json::serialize(list[i]);
        } else if (list[i].is_string()) {
            document = std::string(list[i].as_string());
        } else {
            refuse(at, "a message must be an object or a string");
        }
        if (document.find('\0') != std::string::npos) {
            refuse(at, "a message must not hold a 0x00 byte: it would end it early");
        }
        frames.push_back(records::frame(document));
    }
    return frames;
}

void mustNotMeet(const json::object& object, const std::string& pointer, std::string_view one,
                 std::initializer_list<std::string_view> others, std::string_view why) {
    for (std::string_view other : others) {
        if (object.contains(other)) {
            refuse(member(pointer, other), quoted(other) + " does not go with " + std::string(one) +
                                               ": " + std::string(why));
        }
    }
}

Rule rule(const json::value& value, const std::string& pointer) {
    const auto& object = objectAt(value, pointer, "a rule");
    onlyKnown(object, pointer,
              {"calls", "decline", "answer", "delayMs", "before", "after", "pieces", "pieceGapMs",
               "close", "silent"},
              "a rule");
    Rule rule;
    if (const auto* calls = object.if_contains("calls")) {
        rule.calls = callSelector(*calls, member(pointer, "calls"));
    }
    if (const auto* decline = object.if_contains("decline")) {
        std::string at = member(pointer, "decline");
        rule.decline = text(*decline, at, "decline");
        if (findDeclineCode(*rule.decline) == nullptr) {
            std::string known;
            for (const auto& code : declineCodes()) {
                known += (known.empty() ? "" : ", ") + std::string(code.code);
            }
            refuse(at, "unknown decline code " + quoted(*rule.decline) + " (known: " + known +
                           "; any other through \"answer\")");
        }
    }
    if (const auto* answer = object.if_contains("answer")) {
        rule.answer = answerPatch(*answer, member(pointer, "answer"));
    }
    if (const auto* delay = object.if_contains("delayMs")) {
        rule.delay = std::chrono::milliseconds(
            wholeNumber(*delay, member(pointer, "delayMs"), "delayMs", 0, maxMilliseconds));
    }
    if (const auto* before = object.if_contains("before")) {
        rule.before = messages(*before, member(pointer, "before"), "before");
    }
    if (const auto* after = object.if_contains("after")) {
        rule.after = messages(*after, member(pointer, "after"), "after");
    }
    if (const auto* pieces = object.if_contains("pieces")) {
        rule.pieces = wholeNumber(*pieces, member(pointer, "pieces"), "pieces", 1, maxPieces);
    }
    if (const auto* gap = object.if_contains("pieceGapMs")) {
        rule.pieceGap = std::chrono::milliseconds(
            wholeNumber(*gap, member(pointer, "pieceGapMs"), "pieceGapMs", 0, maxMilliseconds));
    }
    if (const auto* close = object.if_contains("close")) {
        std::string at = member(pointer, "close");
        std::string when = text(*close, at, "close");
        if (when == "instead") {
            rule.hangup = Hangup::instead;
        } else if (when == "after") {
            rule.hangup = Hangup::after;
        } else {
            refuse(at, "\"close\" must be \"instead\" (of the answer) or \"after\" (it)");
        }
    }
    if (const auto* silent = object.if_contains("silent")) {
        rule.silent = flag(*silent, member(pointer, "silent"), "silent");
    }
    if (rule.silent) {
        mustNotMeet(object, pointer, "\"silent\"",
                    {"decline", "answer", "delayMs", "after", "close"}, "nothing is answered");
    }
    if (rule.hangup == Hangup::instead) {
        mustNotMeet(object, pointer, "\"close\": \"instead\"", {"decline", "answer", "after"},
                    "nothing is answered");
    }
    return rule;
}

std::vector<Rule> rules(const json::value& value, const std::string& pointer) {
    if (value.is_object()) {
        return {rule(value, pointer)};
    }
    if (!value.is_array()) {
        refuse(pointer, "a method takes a rule or a list of rules");
    }
    std::vector<Rule> list;
    const auto& array = value.as_array();
    for (std::size_t i = 0; i < array.size(); ++i) {
        list.push_back(rule(array[i], pointer + "/" + std::to_string(i)));
    }
    return list;
}

bool admitted(std::string_view method) {
    return method == anyMethod || bridge::findOperation(method) != nullptr;
}

Scenario scenario(const json::value& document, std::string& closing) {
    const auto& object = objectAt(document, "", "a scenario");
    Scenario scenario;
    for (const auto& entry : object) {
        std::string_view method = entry.key();
        if (method == commentMember) {
            continue;
        }
        std::string at = member("", method);
        if (!admitted(method)) {
            refuse(at, "unknown method " + quoted(method) + " (an admitted operation or \"*\")");
        }
        auto& list = scenario.methods[std::string(method)];
        list = rules(entry.value(), at);
        for (std::size_t i = 0; i < list.size() && closing.empty(); ++i) {
            if (list[i].hangup != Hangup::no) {
                closing = entry.value().is_array() ? at + "/" + std::to_string(i) : at;
                closing += "/close";
            }
        }
    }
    return scenario;
}

}  // namespace

std::string ScenarioError::text() const {
    if (line == 0) {
        return file + ": " + reason;
    }
    return file + ":" + std::to_string(line) + ": " + reason;
}

ScenarioResult parseScenario(std::string_view text, const std::string& file) {
    json::stream_parser parser;
    boost::system::error_code ec;
    std::size_t used = parser.write(text.data(), text.size(), ec);
    if (!ec) {
        parser.finish(ec);
    }
    if (ec) {
        // The parser stops where the text went wrong.
        std::size_t line = lineAtOffset(text, used);
        return ScenarioError{file, line, "invalid JSON: " + ec.message()};
    }
    json::value document = parser.release();
    try {
        std::string closing;
        Scenario result = scenario(document, closing);
        if (!closing.empty()) {
            result.closingLine = JsonLines(text).lineOf(closing);
        }
        return result;
    } catch (const Refusal& refusal) {
        return ScenarioError{file, JsonLines(text).lineOf(refusal.pointer), refusal.reason};
    }
}

ScenarioResult loadScenario(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return ScenarioError{path, 0, std::string("cannot open: ") + std::strerror(errno)};
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) {
        return ScenarioError{path, 0, "cannot read"};
    }
    return parseScenario(content.str(), path);
}

}  // namespace morva::sim

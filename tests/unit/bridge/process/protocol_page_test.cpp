// docs/protocol.md against the operation table: its generated blocks must equal what the
// table gives, and every request shown anywhere in docs/ must be one the bridge forwards as
// shown (an admitted method, step 0, no parameter that the bridge drops).

#include "bridge/process/operation_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json/stream_parser.hpp>
#include <boost/json/value.hpp>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using morva::bridge::OperationRow;
using morva::bridge::RecordKind;

const fs::path docsDir = fs::path(MORVA_SOURCE_DIR) / "docs";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string quotedNames(std::span<const std::string_view> names) {
    std::string text;
    for (auto name : names) {
        text += (text.empty() ? "`" : ", `") + std::string(name) + "`";
    }
    return text;
}

// The table of admitted operations as the page shows it.
std::string operationsBlock() {
    std::string text =
        "| # | `method` | parameters kept (all others are dropped) |\n|---|---|---|\n";
    int number = 0;
    for (const OperationRow& row : morva::bridge::operationTable()) {
        std::string params;
        switch (row.record) {
            case RecordKind::jsonEntityNoParams:
                params = "none: the frame has no `params`";
                break;
            case RecordKind::htmlPreserving:
                params = quotedNames(row.params) + " (markup written as it is, then a line feed)";
                break;
            case RecordKind::jsonEntity:
                params = quotedNames(row.params);
                break;
        }
        if (!row.admittedKinds.empty()) {
            params += ", one of the kinds below";
        }
        text += "| " + std::to_string(++number) + " | `" + std::string(row.method) + "` | " +
                params + " |\n";
    }
    return text;
}

std::string kindsBlock() {
    std::string text;
    for (auto kind : morva::bridge::serviceMessageKinds()) {
        text += "- `" + std::string(kind) + "`\n";
    }
    return text;
}

// The text between "<!-- BEGIN name: ...-->\n" and "<!-- END name -->".
std::optional<std::string> generatedBlock(const std::string& page, const std::string& name) {
    const std::string begin = "<!-- BEGIN " + name + ":";
    auto start = page.find(begin);
    if (start == std::string::npos) {
        return std::nullopt;
    }
    start = page.find("-->\n", start);
    auto end = page.find("<!-- END " + name + " -->");
    if (start == std::string::npos || end == std::string::npos || end < start) {
        return std::nullopt;
    }
    return page.substr(start + 4, end - start - 4);
}

TEST(ProtocolPage, ListsEveryAdmittedOperationAndServiceMessageKind) {
    const std::string page = readFile(docsDir / "protocol.md");
    ASSERT_FALSE(page.empty()) << "no " << (docsDir / "protocol.md");
    const std::pair<std::string, std::string> blocks[] = {
        {"operations", operationsBlock()},
        {"service-message-kinds", kindsBlock()},
    };
    for (const auto& [name, expected] : blocks) {
        auto shown = generatedBlock(page, name);
        ASSERT_TRUE(shown) << "docs/protocol.md lacks the block " << name;
        EXPECT_EQ(*shown, expected)
            << "docs/protocol.md differs from the operation table; the block " << name
            << " should read:\n"
            << expected;
    }
}

// One JSON object shown in a document: where, and its text.
struct Example {
    std::string where;
    std::string text;
    json::value value;
};

// Blocks fenced with an info string that holds "refused" show what the bridge does not take.
bool insideRefusedBlock(const std::string& doc, std::size_t at) {
    bool inside = false;
    bool refused = false;
    std::size_t line = 0;
    while (line < at) {
        auto end = doc.find('\n', line);
        if (end == std::string::npos || end >= at) {
            break;
        }
        std::string_view text(doc.data() + line, end - line);
        if (text.starts_with("```")) {
            inside = !inside;
            refused = inside && text.find("refused") != std::string_view::npos;
        }
        line = end + 1;
    }
    return inside && refused;
}

// Every JSON object in the text that starts with a "method" member, as far as it parses.
std::vector<Example> examplesIn(const fs::path& file) {
    const std::string doc = readFile(file);
    static const std::regex start(R"re(\{\s*"method"\s*:)re");
    std::vector<Example> found;
    for (auto it = std::sregex_iterator(doc.begin(), doc.end(), start);
         it != std::sregex_iterator(); ++it) {
        const auto at = static_cast<std::size_t>(it->position());
        if (insideRefusedBlock(doc, at)) {
            continue;
        }
        json::stream_parser parser;
        boost::system::error_code ec;
        const std::size_t used = parser.write_some(doc.data() + at, doc.size() - at, ec);
        const auto line = std::count(doc.begin(), doc.begin() + static_cast<long>(at), '\n') + 1;
        const std::string where =
            fs::relative(file, docsDir.parent_path()).string() + ":" + std::to_string(line);
        if (ec || !parser.done()) {
            found.push_back({where, doc.substr(at, 60), nullptr});
            continue;
        }
        found.push_back({where, doc.substr(at, used), parser.release()});
    }
    return found;
}

// What is wrong with a request as the bridge would take it; empty when it goes as shown.
std::string requestProblem(const json::object& request) {
    const json::value* method = request.if_contains("method");
    const json::value* step = request.if_contains("step");
    if (!method->is_string()) {
        return "\"method\" is not a string";
    }
    if (!step || !step->is_int64() || step->as_int64() != 0) {
        return "\"step\" is not 0: the bridge refuses it";
    }
    const std::string_view name = method->as_string();
    const json::value* params = request.if_contains("params");
    if (params && !params->is_object() && !params->is_null()) {
        return "\"params\" is not an object";
    }
    const json::object none;
    const json::object& given = params && params->is_object() ? params->as_object() : none;
    if (name == "CustomJSON") {
        const json::value* data = request.if_contains("data");
        if (!data || !data->is_string()) {
            return "CustomJSON without a \"data\" string: the frame would be empty";
        }
        return given.empty() ? "" : "CustomJSON takes \"data\" beside \"method\", not in params";
    }
    std::span<const std::string_view> kept;
    if (name == "ServiceMessage") {
        const json::value* kind = given.if_contains("msgType");
        const auto kinds = morva::bridge::serviceMessageKinds();
        if (!kind || !kind->is_string() ||
            (kind->as_string() != "debug" &&
             std::find(kinds.begin(), kinds.end(), std::string_view(kind->as_string())) ==
                 kinds.end())) {
            return "a ServiceMessage kind that is not admitted";
        }
    }
    const OperationRow* row = morva::bridge::findOperation(name);
    if (!row) {
        return "\"" + std::string(name) + "\" is not an admitted operation";
    }
    kept = row->params;
    for (const auto& member : given) {
        if (std::find(kept.begin(), kept.end(), std::string_view(member.key())) == kept.end()) {
            return "parameter \"" + std::string(member.key()) + "\" is dropped by the bridge";
        }
        if (!member.value().is_string()) {
            return "parameter \"" + std::string(member.key()) + "\" is not text";
        }
    }
    return "";
}

// An answer of the terminal: the envelope every answer has.
std::string answerProblem(const json::object& answer) {
    const char* members[] = {"method", "step", "params", "error", "errorDescription"};
    for (const char* member : members) {
        if (!answer.contains(member)) {
            return std::string("an answer without \"") + member + "\"";
        }
    }
    if (!answer.at("error").is_bool() || !answer.at("errorDescription").is_string()) {
        return "\"error\" must be true or false, \"errorDescription\" text";
    }
    const auto& method = answer.at("method");
    if (!method.is_string() || (method.as_string() != "ServiceMessage" &&
                                !morva::bridge::findOperation(method.as_string()))) {
        return "an answer under a method that is not admitted";
    }
    return "";
}

TEST(DocsExamples, EveryRequestIsForwardedAsShown) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(docsDir)) {
        const auto ext = entry.path().extension();
        if (entry.is_regular_file() && (ext == ".md" || ext == ".py")) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    std::size_t requests = 0;
    bool protocolPageSeen = false;
    for (const auto& file : files) {
        for (const Example& example : examplesIn(file)) {
            protocolPageSeen = protocolPageSeen || file.filename() == "protocol.md";
            if (!example.value.is_object()) {
                ADD_FAILURE() << example.where << ": not a JSON object: " << example.text;
                continue;
            }
            const json::object& o = example.value.as_object();
            const bool answer = o.contains("error") || o.contains("errorDescription");
            const std::string problem = answer ? answerProblem(o) : requestProblem(o);
            EXPECT_EQ(problem, "") << example.where << ": " << example.text;
            requests += answer ? 0 : 1;
        }
    }
    EXPECT_TRUE(protocolPageSeen) << "the check found no example in docs/protocol.md";
    EXPECT_GT(requests, 0u) << "the check found no request in docs/";
}

// The check itself: a request with a parameter its operation drops, a step other than 0 and
// a method out of the table are each found; the requests of the table pass.
TEST(DocsExamples, TheCheckFindsWhatTheBridgeWouldChange) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"method":"Purchase","step":0,"params":{"amount":"100","currency":"643"}})",
         "parameter \"currency\" is dropped by the bridge"},
        {R"({"method":"Purchase","step":0,"params":{"amount":"100","merchantId":"1"}})", ""},
        {R"({"method":"Purchase","step":1})", "\"step\" is not 0: the bridge refuses it"},
        {R"({"method":"purchase","step":0})", "\"purchase\" is not an admitted operation"},
        {R"({"method":"PingDevice","step":0,"params":{"amount":"1"}})",
         "parameter \"amount\" is dropped by the bridge"},
        {R"({"method":"ServiceMessage","step":0,"params":{"msgType":"debug"}})", ""},
        {R"({"method":"ServiceMessage","step":0,"params":{"msgType":"Identify"}})",
         "a ServiceMessage kind that is not admitted"},
        {R"({"method":"CustomJSON","step":0,"data":"{}"})", ""},
        {R"({"method":"CustomJSON","step":0,"params":{"data":"{}"}})",
         "CustomJSON without a \"data\" string: the frame would be empty"},
    };
    for (const auto& [text, problem] : cases) {
        json::stream_parser parser;
        parser.write(text);
        EXPECT_EQ(requestProblem(parser.release().as_object()), problem) << text;
    }
}

}  // namespace

#include "cmd/common/common_options.hpp"

#include "front/allowed_origins.hpp"
#include "front/peer_text.hpp"

#include <array>

namespace morva::cmd {

namespace {

struct CommonOptionDef {
    std::string_view name;
    std::string_view usage;
    bool takesValue;
    void (*store)(CommonOptions&, std::string);
    // What is wrong with a value, when something is.
    std::string (*problem)(const std::string&) = nullptr;
};

std::string originProblem(const std::string& value) {
    return front::parseAllowedOrigin(value).problem;
}

const std::array<CommonOptionDef, 6> definitions = {{
    {"bind", "IP address to listen on (default: all local addresses)", true,
     [](CommonOptions& o, std::string v) { o.bind = std::move(v); }},
    {"allow-host", "host name a browser may reach the bridge by (repeatable)", true,
     [](CommonOptions& o, std::string v) { o.allowHosts.push_back(std::move(v)); }},
    {"allow-origin", "http[s]://HOST[:PORT] of a page elsewhere that may open /echo (repeatable)",
     true, [](CommonOptions& o, std::string v) { o.allowOrigins.push_back(std::move(v)); },
     originProblem},
    {"key-file", "file holding the access key that /echo and the page require", true,
     [](CommonOptions& o, std::string v) { o.keyFile = std::move(v); }},
    {"status", "ADDRESS:PORT of the status listener", true,
     [](CommonOptions& o, std::string v) { o.status = std::move(v); }},
    {"version", "print the version and exit", false, nullptr},
}};

}  // namespace

CommonOptionStep readCommonOption(const std::vector<std::string>& args, std::size_t at,
                                  CommonOptions& options) {
    CommonOptionStep step;
    const std::string& arg = args[at];
    if (arg.size() < 2 || arg[0] != '-') {
        return step;
    }
    std::string_view name(arg);
    name.remove_prefix(arg[1] == '-' ? 2 : 1);
    std::optional<std::string> value;
    if (auto eq = name.find('='); eq != std::string_view::npos) {
        value = std::string(name.substr(eq + 1));
        name = name.substr(0, eq);
    }
    for (const auto& d : definitions) {
        if (name != d.name) {
            continue;
        }
        if (!d.takesValue) {
            if (value) {
                step.kind = CommonOptionStep::Kind::failed;
                step.message = "option takes no value: -" + std::string(name);
                return step;
            }
            options.version = true;
            step.kind = CommonOptionStep::Kind::taken;
            step.used = 1;
            return step;
        }
        step.used = 1;
        if (!value) {
            if (at + 1 >= args.size()) {
                step.kind = CommonOptionStep::Kind::failed;
                step.message = "option needs a value: -" + std::string(name);
                return step;
            }
            value = args[at + 1];
            step.used = 2;
        }
        if (d.problem != nullptr) {
            if (auto problem = d.problem(*value); !problem.empty()) {
                step.kind = CommonOptionStep::Kind::failed;
                step.message = "invalid value " + front::quotedPeerText(*value) + " for flag -" +
                               std::string(name) + ": " + problem;
                return step;
            }
        }
        d.store(options, std::move(*value));
        step.kind = CommonOptionStep::Kind::taken;
        return step;
    }
    return step;
}

std::string commonUsageText() {
    std::string text;
    for (const auto& d : definitions) {
        text += "  -";
        text += d.name;
        text += d.takesValue ? " value\n        " : "\n        ";
        text += d.usage;
        text += "\n";
    }
    return text;
}

ExtractedOptions extractCommonOptions(const std::vector<std::string>& words) {
    ExtractedOptions result;
    for (std::size_t i = 0; i < words.size();) {
        auto step = readCommonOption(words, i, result.options);
        switch (step.kind) {
            case CommonOptionStep::Kind::notCommon:
                result.rest.push_back(words[i]);
                ++i;
                break;
            case CommonOptionStep::Kind::taken:
                i += step.used;
                break;
            case CommonOptionStep::Kind::failed:
                result.failure = step.message;
                return result;
        }
    }
    return result;
}

}  // namespace morva::cmd

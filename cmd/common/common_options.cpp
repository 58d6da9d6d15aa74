#include "cmd/common/common_options.hpp"

#include "front/allowed_origins.hpp"
#include "util/peer_text.hpp"

#include <array>
#include <charconv>
#include <cstdint>

namespace morva::cmd {

namespace {

// What storing a value says: nothing, or why the value is refused.
using StoreResult = std::optional<std::string>;

struct CommonOptionDef {
    std::string_view name;
    std::string_view usage;
    bool takesValue;
    StoreResult (*store)(CommonOptions&, std::string);
};

// The whole text as a number from low to high, or nothing.
template <class Number>
std::optional<Number> numberIn(const std::string& v, Number low, Number high) {
    Number value{};
    const char* end = v.data() + v.size();
    auto [ptr, ec] = std::from_chars(v.data(), end, value);
    if (v.empty() || ec != std::errc{} || ptr != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

constexpr int maxHoldSeconds = 3600;
constexpr int maxSendSeconds = 86400;

StoreResult storeHoldAnswers(CommonOptions& o, std::string v) {
    o.holdAnswers = numberIn(v, 1, maxHoldSeconds);
    if (!o.holdAnswers) {
        return "invalid value \"" + v + "\" for -hold-answers: seconds from 1 to " +
               std::to_string(maxHoldSeconds);
    }
    return std::nullopt;
}

StoreResult storeTraceLimit(CommonOptions& o, std::string v) {
    o.traceLimit = numberIn<std::uint64_t>(v, 1, UINT64_MAX);
    if (!o.traceLimit) {
        return "invalid value \"" + v + "\" for -trace-limit: bytes, 1 or more";
    }
    return std::nullopt;
}

StoreResult storeSendLimit(CommonOptions& o, std::string v) {
    o.sendLimit = numberIn(v, 1, maxSendSeconds);
    if (!o.sendLimit) {
        return "invalid value \"" + v + "\" for -send-limit: seconds from 1 to " +
               std::to_string(maxSendSeconds);
    }
    return std::nullopt;
}

// Judged here, so that a malformed origin ends the program before anything starts.
StoreResult storeAllowOrigin(CommonOptions& o, std::string v) {
    if (auto problem = front::parseAllowedOrigin(v).problem; !problem.empty()) {
        return "invalid value " + util::quotedPeerText(v) + " for -allow-origin: " + problem;
    }
    o.allowOrigins.push_back(std::move(v));
    return std::nullopt;
}

const std::array<CommonOptionDef, 13> definitions = {{
    {"bind", "IP address to listen on (default: all local addresses)", true,
     [](CommonOptions& o, std::string v) -> StoreResult {
         o.bind = std::move(v);
         return std::nullopt;
     }},
    {"allow-host", "host name a browser may reach the bridge by (repeatable)", true,
     [](CommonOptions& o, std::string v) -> StoreResult {
         o.allowHosts.push_back(std::move(v));
         return std::nullopt;
     }},
    {"allow-origin", "http[s]://HOST[:PORT] of a page elsewhere that may open /echo (repeatable)",
     true, storeAllowOrigin},
    {"key-file", "file holding the access key that /echo and the page require", true,
     [](CommonOptions& o, std::string v) -> StoreResult {
         o.keyFile = std::move(v);
         return std::nullopt;
     }},
    {"status", "ADDRESS:PORT of the status listener", true,
     [](CommonOptions& o, std::string v) -> StoreResult {
         o.status = std::move(v);
         return std::nullopt;
     }},
    {"hold-answers",
     "seconds (1-3600) to keep terminal messages for an ECR that is away (default: off)", true,
     storeHoldAnswers},
    {"tls-cert", "PEM certificate file (the chain may follow): the port answers TLS too", true,
     [](CommonOptions& o, std::string v) -> StoreResult {
         o.tlsCert = std::move(v);
         return std::nullopt;
     }},
    {"tls-key", "PEM file of the certificate's unencrypted key", true,
     [](CommonOptions& o, std::string v) -> StoreResult {
         o.tlsKey = std::move(v);
         return std::nullopt;
     }},
    {"tls-only", "with -tls-cert: plain connections from this machine only", false,
     [](CommonOptions& o, std::string) -> StoreResult {
         o.tlsOnly = true;
         return std::nullopt;
     }},
    {"tls-auto", "TLS with a local authority and certificate kept in the working directory", false,
     [](CommonOptions& o, std::string) -> StoreResult {
         o.tlsAuto = true;
         return std::nullopt;
     }},
    {"trace-limit", "bytes trace.log may reach before it becomes trace.log.1 (default 67108864)",
     true, storeTraceLimit},
    {"send-limit",
     "seconds a message to the ECR may wait for it to read before the session ends (default 20)",
     true, storeSendLimit},
    {"version", "print the version and exit", false,
     [](CommonOptions& o, std::string) -> StoreResult {
         o.version = true;
         return std::nullopt;
     }},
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
            (void)d.store(options, {});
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
        if (auto refused = d.store(options, std::move(*value))) {
            step.kind = CommonOptionStep::Kind::failed;
            step.message = std::move(*refused);
            return step;
        }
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

#include "cmd/morva-json-eth/options.hpp"

#include <array>

namespace morva::cmd::eth {

namespace {

struct OptionDef {
    const char* name;
    const char* usage;
    std::string EthOptions::*field;
};

const std::array<OptionDef, 3> definitions = {{
    {"ip", "IP address", &EthOptions::ip},
    {"port", "TCP port", &EthOptions::port},
    {"wsp", "WebSocket port", &EthOptions::wsp},
}};

const OptionDef* find(const std::string& name) {
    for (const auto& d : definitions) {
        if (name == d.name) {
            return &d;
        }
    }
    return nullptr;
}

ParsedOptions failed(ParsedOptions result, std::ostream& err, const std::string& message) {
    if (!message.empty()) {
        err << message << "\n";
    }
    err << usageText();
    result.exitStatus = 2;
    return result;
}

}  // namespace

std::string usageText() {
    const EthOptions defaults;
    std::string text = "Usage of morva-json-eth:\n";
    for (const auto& d : definitions) {
        text += "  -";
        text += d.name;
        text += " value\n        ";
        text += d.usage;
        const std::string& value = defaults.*d.field;
        if (!value.empty()) {
            text += " (default \"" + value + "\")";
        }
        text += "\n";
    }
    return text + cmd::commonUsageText();
}

ParsedOptions parseOptions(const std::vector<std::string>& args, std::ostream& err) {
    ParsedOptions result;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 2 || arg[0] != '-') {
            break;  // the first argument that is not an option ends the options
        }
        std::size_t hyphens = arg[1] == '-' ? 2 : 1;
        if (hyphens == 2 && arg.size() == 2) {
            break;  // "--"
        }
        auto common = cmd::readCommonOption(args, i, result.options.common);
        if (common.kind == cmd::CommonOptionStep::Kind::failed) {
            return failed(result, err, common.message);
        }
        if (common.kind == cmd::CommonOptionStep::Kind::taken) {
            i += common.used - 1;
            continue;
        }
        std::string name = arg.substr(hyphens);
        if (name.empty() || name[0] == '-' || name[0] == '=') {
            return failed(result, err, "bad option syntax: " + arg);
        }
        std::optional<std::string> value;
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const OptionDef* def = find(name);
        if (def == nullptr) {
            if (name == "h" || name == "help") {
                return failed(result, err, "");
            }
            return failed(result, err, "option is not defined: -" + name);
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                return failed(result, err, "option needs a value: -" + name);
            }
            value = args[++i];
        }
        result.options.*def->field = *value;
    }
    return result;
}

}  // namespace morva::cmd::eth

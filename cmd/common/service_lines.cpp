#include "cmd/common/service_lines.hpp"

#include <array>

namespace morva::cmd {

namespace {

struct KindRow {
    diag::FatalKind kind;
    std::uint32_t exitCode;
    const char* text;
};

const std::array<KindRow, 4> kinds = {{
    {diag::FatalKind::other, 3, "failure"},
    {diag::FatalKind::badArguments, 10, "bad arguments"},
    {diag::FatalKind::terminalNotFound, 11, "terminal not found"},
    {diag::FatalKind::portBusy, 12, "port busy"},
}};

const KindRow& rowOf(diag::FatalKind kind) {
    for (const auto& row : kinds) {
        if (row.kind == kind) {
            return row;
        }
    }
    return kinds[0];
}

// The option's name of "-name", "--name" or "-name=value"; empty for a word that is no option.
std::string_view optionName(std::string_view word) {
    if (word.size() < 2 || word[0] != '-') {
        return {};
    }
    word.remove_prefix(word[1] == '-' ? 2 : 1);
    return word.substr(0, word.find('='));
}

bool namesSecret(std::string_view name) {
    for (std::string_view secret : {"pass", "secret", "token", "key"}) {
        if (name.find(secret) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

std::string quoted(const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) {
        return word;
    }
    std::string text = "\"";
    for (char c : word) {
        if (c == '"') {
            text.push_back('\\');
        }
        text.push_back(c);
    }
    return text + "\"";
}

}  // namespace

std::uint32_t serviceExitCode(diag::FatalKind kind) {
    return rowOf(kind).exitCode;
}

std::string argumentsText(const std::vector<std::string>& words) {
    std::string text;
    bool hideNext = false;
    for (const std::string& word : words) {
        if (!text.empty()) {
            text.push_back(' ');
        }
        const std::string_view name = optionName(word);
        if (hideNext && name.empty()) {
            text += "***";
            hideNext = false;
            continue;
        }
        hideNext = false;
        if (!name.empty() && namesSecret(name)) {
            const std::size_t eq = word.find('=');
            if (eq != std::string::npos) {
                text += word.substr(0, eq + 1) + "***";
                continue;
            }
            hideNext = true;
        }
        text += quoted(word);
    }
    return text;
}

std::string serviceStartLine(std::string_view program, std::string_view version,
                             std::string_view build, const std::vector<std::string>& words) {
    std::string line = "Service start: ";
    line.append(program);
    line += " version ";
    line.append(version);
    line += " build ";
    line.append(build);
    line += ", arguments: ";
    line += words.empty() ? std::string("none") : argumentsText(words);
    return line;
}

std::string serviceStopLine(std::string_view reason) {
    return "Service stop: " + std::string(reason.empty() ? "failure" : reason);
}

std::string serviceStopLine(diag::FatalKind kind) {
    const KindRow& row = rowOf(kind);
    return serviceStopLine(std::string(row.text) + " (exit code " + std::to_string(row.exitCode) +
                           ")");
}

}  // namespace morva::cmd

#pragma once
// The command line of morva-trace.

#include "trace/line_format.hpp"

#include <optional>
#include <string>
#include <vector>

namespace morva::trace {

struct ReaderOptions {
    std::vector<std::string> files;  // "-" is standard input; none means standard input
    bool follow = false;             // keep reading the last file as it grows
    OutputForm form = OutputForm::text;
    bool raw = false;
    bool mask = true;
    std::optional<std::string> method;
    // "YYYY-MM-DD[ HH:MM[:SS]]": records whose time, cut to the bound's length, is not
    // before `since` and not after `until`.
    std::optional<std::string> since;
    std::optional<std::string> until;
};

struct CommandLine {
    std::optional<ReaderOptions> options;  // set when the program is to read
    bool help = false;                     // --help: print usageText() and end with 0
    bool version = false;                  // -version, --version: the version line, 0
    std::string error;                     // else: what is wrong, for standard error
};

CommandLine parseCommandLine(const std::vector<std::string>& args);

// The --help text.
std::string usageText();

// A bound for --since/--until in the form the trace writes times, or nothing.
std::optional<std::string> timeBound(const std::string& text);

}  // namespace morva::trace

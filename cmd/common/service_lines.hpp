#pragma once
// What a service's log file says of the service itself, and the codes its manager shows when
// it stops by failure.

#include "bridge/diag/fatal_line.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morva::cmd {

// The service-specific exit code for each kind of failure (sc query's SERVICE_EXIT_CODE).
// 1 and 2 are the host's own: Start or Stop of the program failed.
std::uint32_t serviceExitCode(diag::FatalKind kind);

// The words of a command line as one text, for a log: a word with a blank or a quote is
// quoted, and the value of an option whose name speaks of a secret ("-tls-key-pass x",
// "-token=x") is given as "***".
std::string argumentsText(const std::vector<std::string>& words);

// "Service start: morva-json-eth version 1.0 build 27012021, arguments: -ip 10.0.0.5"
std::string serviceStartLine(std::string_view program, std::string_view version,
                             std::string_view build, const std::vector<std::string>& words);

// "Service stop: stop control", or for a failure "Service stop: terminal not found (exit
// code 11)".
std::string serviceStopLine(std::string_view reason);
std::string serviceStopLine(diag::FatalKind kind);

}  // namespace morva::cmd

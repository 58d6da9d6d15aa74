#pragma once
// The command line of morva-json-eth: -ip, -port, -wsp and the common options.

#include "cmd/common/common_options.hpp"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace morva::cmd::eth {

struct EthOptions {
    std::string ip;
    std::string port = "2000";
    std::string wsp = "3000";
    cmd::CommonOptions common;
};

struct ParsedOptions {
    EthOptions options;
    // Set when the process must end here: 2 after a bad command line or a help request.
    std::optional<int> exitStatus;
};

// Each option as "-name value", "-name=value" or with two hyphens. Reading stops at the
// first argument that is not an option, or after "--"; the rest is ignored. An undefined
// option or a missing value writes a message naming it, "-h" or "-help" none; both then
// write the usage listing to err. args excludes the program name.
ParsedOptions parseOptions(const std::vector<std::string>& args, std::ostream& err);

// The listing of the three options with their usage texts and defaults, then the common ones.
std::string usageText();

}  // namespace morva::cmd::eth

#pragma once
// A failure that ends the process, as a value: the line that the program's start-up sequence
// (or its handler for a failed reconnection) logs before it ends the process with status 1.

#include <boost/system/error_code.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace morva::diag {

// Why such a failure ends the process, for a service manager that shows a code for it.
enum class FatalKind {
    other,
    // The command line cannot work: a bad option, a port that is no number.
    badArguments,
    // No terminal answered at start-up, or none after the link was lost.
    terminalNotFound,
    // The WebSocket or status port cannot be served (in use, or not ours to take).
    portBusy,
};

// Nothing: no such failure.
using FatalLine = std::optional<std::string>;

// A label and the error's text joined by one space, as the log joins them.
inline std::string fatalText(std::string_view label, const boost::system::error_code& ec) {
    std::string text(label);
    text.push_back(' ');
    text.append(ec.message());
    return text;
}

}  // namespace morva::diag

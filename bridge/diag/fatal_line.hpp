#pragma once
// A failure that ends the process, as a value: the line that the program's start-up sequence
// (or its handler for a failed reconnection) logs before it ends the process with status 1.

#include <boost/system/error_code.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace morva::diag {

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

#pragma once
// The bridge's own error values (what went wrong with a request, a link or a port, not
// diagnostics); their texts are what the log lines show.

#include <boost/system/error_code.hpp>
#include <type_traits>

namespace morva::bridge {

enum class errc {
    busy = 1,           // a request while the link is being re-established
    notImplemented,     // a request that is not admitted
    disconnection,      // the terminal stopped answering the echo
    writeError,         // the write time-out passed
    connectionTimeout,  // the connect or write time limit passed
    deviceNotFound,     // no port answered the probe
    timeout,            // no complete answer in time
    portNotOpen,        // the serial link has no open port yet
    noSession,          // no ECR session has been opened yet
};

const boost::system::error_category& bridgeCategory();

inline boost::system::error_code make_error_code(errc e) {
    return {static_cast<int>(e), bridgeCategory()};
}

}  // namespace morva::bridge

template <>
struct boost::system::is_error_code_enum<morva::bridge::errc> : std::true_type {};

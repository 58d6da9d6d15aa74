#pragma once

#include "bridge/diag/log.hpp"

#include <boost/system/error_code.hpp>

#include <concepts>

namespace morva::diag {

// Logs "Error:" and the text of a close that failed.
inline void checkClosed(const boost::system::error_code& closeResult) {
    if (closeResult) {
        log("Error:", closeResult);
    }
}

// Closes a resource whose close() returns its error, or one with Asio's close(error_code&),
// and logs a failure as checkClosed does.
template <class Closable>
void checkClose(Closable& resource) {
    if constexpr (requires {
                      { resource.close() } -> std::same_as<boost::system::error_code>;
                  }) {
        checkClosed(resource.close());
    } else {
        boost::system::error_code ec;
        resource.close(ec);
        checkClosed(ec);
    }
}

}  // namespace morva::diag

#pragma once

#include "bridge/diag/log.hpp"

#include <boost/system/error_code.hpp>

namespace diag {

// Closes anything with close(error_code&) and logs "Error:" and the text if that fails.
template <class Closable>
void checkClose(Closable& resource) {
    boost::system::error_code ec;
    resource.close(ec);
    if (ec) {
        log("Error:", ec);
    }
}

}  // namespace diag

#pragma once
// How a listener tells a failed accept it can outlive from one that ends it.

#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>

namespace morva::util {

// Accept failures that pass: the listener stays good, a moment later it may succeed.
inline bool isTemporaryAcceptFailure(const boost::system::error_code& ec) {
    using boost::asio::error::basic_errors;
    return ec == basic_errors::no_descriptors || ec == basic_errors::no_buffer_space ||
           ec == basic_errors::no_memory || ec == basic_errors::connection_aborted ||
           ec == basic_errors::connection_reset ||
           ec == boost::system::errc::too_many_files_open_in_system;
}

}  // namespace morva::util

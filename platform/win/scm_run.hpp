#pragma once
// The run under the Service Control Manager.

#include "platform/service_host.hpp"

#include <string>

namespace morva::platform::win {

// Connects to the manager as the service `name` and drives `program` by its controls:
// start-pending, Start, running (accepting stop and shutdown), and on stop or shutdown
// stop-pending, Stop, stopped. io runs on the calling thread for the whole time; the
// manager's dispatcher gets a thread of its own.
boost::system::error_code runUnderServiceManager(boost::asio::io_context& io,
                                                 ServiceProgram& program, const std::string& name);

}  // namespace morva::platform::win

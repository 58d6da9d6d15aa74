#pragma once
// The run under the Service Control Manager.

#include "platform/service_host.hpp"

#include <windows.h>

#include <optional>
#include <string>

namespace morva::platform::win {

struct ScmRunEnd {
    // What ended the run: "stop control", "system shutdown", "the service manager let go";
    // empty after a failure.
    std::string reason;
};

// Connects to the manager as the service `name` and drives `program` by its controls:
// start-pending, Start, running (accepting stop and shutdown), and on stop or shutdown
// stop-pending, Stop, stopped. io runs on the calling thread for the whole time; the
// manager's dispatcher gets a thread of its own. With a refusal, Start is never called: the
// manager gets the stopped state with that service-specific exit code at once.
boost::system::error_code runUnderServiceManager(boost::asio::io_context& io,
                                                 ServiceProgram& program, const std::string& name,
                                                 ScmRunEnd& end,
                                                 std::optional<DWORD> refusal = std::nullopt);

// During such a run, from the io thread: the stopped state with this service-specific exit
// code, now, because the process ends next. Nothing when no run is in progress.
void reportStoppedNow(DWORD exitCode);

}  // namespace morva::platform::win

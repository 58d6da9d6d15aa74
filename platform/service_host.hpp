#pragma once
// The service host: runs the program under a service manager or interactively in a console.

#include "platform/rotating_log.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace morva::platform {

struct ServiceConfig {
    std::string name;
    std::string displayName;
    std::string description;
};

// What the host drives. Both calls return at once.
class ServiceProgram {
  public:
    virtual ~ServiceProgram() = default;
    virtual boost::system::error_code Start() = 0;
    virtual boost::system::error_code Stop() = 0;
};

class ServiceLogger {
  public:
    virtual ~ServiceLogger() = default;
    // Reports an error: "E: " and the time of day on standard error when interactive,
    // the system's event log otherwise.
    virtual boost::system::error_code error(std::string_view text) = 0;
};

class Service {
  public:
    virtual ~Service() = default;
    virtual ServiceLogger* logger(boost::system::error_code& ec) = 0;
    // The file that keeps a copy of the process log where nobody keeps standard error: a run
    // under the Windows service manager. Not yet opened. Nothing for a console run, nor on
    // POSIX, where the service manager keeps standard error itself (the journal).
    virtual std::unique_ptr<RotatingLog> processLog(boost::system::error_code& ec) = 0;
    // Calls Start, runs io until a stop request (service stop or shutdown, console interrupt,
    // SIGINT or SIGTERM), calls Stop and returns. The program's tasks run on io. Under the
    // Windows service manager the working directory is the service's data folder from here
    // on (%ProgramData%\morva), so that files written beside the program's (the trace) stay
    // there rather than in the system folder.
    virtual boost::system::error_code run(boost::asio::io_context& io) = 0;
    // What ended the last run: "stop control", "shutdown", "console interrupt", "SIGTERM"...
    virtual std::string stopReason() const = 0;
    // A failure ends the process next: tells the service manager at once that the service has
    // stopped with this service-specific exit code. Called on the thread that runs io, during
    // run. Nothing in a console run, nor on POSIX, where the exit status tells.
    virtual void reportFailure(std::uint32_t exitCode) = 0;
    // A start refused before run (a bad command line): under the Windows service manager,
    // connects to it only to report the stopped state with this exit code. Nothing elsewhere.
    virtual boost::system::error_code refuseStart(std::uint32_t exitCode) = 0;
};

std::unique_ptr<Service> makeService(ServiceProgram& program, const ServiceConfig& config,
                                     boost::system::error_code& ec);

}  // namespace morva::platform

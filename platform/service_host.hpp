#pragma once
// The service host: runs the program under a service manager or interactively in a console.

#include "platform/rotating_log.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>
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
    // SIGINT or SIGTERM), calls Stop and returns. The program's tasks run on io.
    virtual boost::system::error_code run(boost::asio::io_context& io) = 0;
};

std::unique_ptr<Service> makeService(ServiceProgram& program, const ServiceConfig& config,
                                     boost::system::error_code& ec);

}  // namespace morva::platform

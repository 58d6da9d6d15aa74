// The service host on Windows: under the Service Control Manager as a service, or in an
// interactive session until Ctrl+C or Ctrl+Break.

#include "platform/service_host.hpp"

#include "platform/win/console_run.hpp"
#include "platform/win/launch_kind.hpp"
#include "platform/win/scm_run.hpp"
#include "platform/win/service_log_path.hpp"
#include "platform/win/service_loggers.hpp"

#include <fcntl.h>
#include <io.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace morva::platform {

namespace {

// The console's code page before ours, given back when the process ends: the console window
// outlives us, and the programs run in it next expect what it had. 0: not changed.
UINT previousConsoleCodePage = 0;

void restoreConsoleCodePage() {
    if (previousConsoleCodePage != 0) {
        ::SetConsoleOutputCP(previousConsoleCodePage);
        previousConsoleCodePage = 0;
    }
}

// In text mode every "\n" of the log and the console would leave as "\r\n"; the bytes are
// to be the same as on any other system. The Russian texts are UTF-8, which a console shows
// only with that code page. Set before main, so that the banner goes out the same way.
const bool consoleStreamsReady = [] {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    if (::GetConsoleWindow() != nullptr) {
        const UINT current = ::GetConsoleOutputCP();
        if (current != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) {
            previousConsoleCodePage = current;
            std::atexit(restoreConsoleCodePage);
        }
    }
    return true;
}();

class WinService final : public Service {
  public:
    WinService(ServiceProgram& program, const ServiceConfig& config, win::LaunchKind launch)
        : program_(program), config_(config), launch_(launch) {}

    ServiceLogger* logger(boost::system::error_code& ec) override {
        ec = {};
        if (launch_ == win::LaunchKind::interactive) {
            return &console_;
        }
        if (!eventLog_) {
            eventLog_ = win::EventLogLogger::open(config_.name, ec);
        }
        return eventLog_.get();
    }

    std::unique_ptr<RotatingLog> processLog(boost::system::error_code& ec) override {
        ec = {};
        if (launch_ != win::LaunchKind::serviceManager) {
            return nullptr;
        }
        std::filesystem::path path = win::serviceLogPath(ec);
        if (ec) {
            return nullptr;
        }
        return std::make_unique<RotatingLog>(std::move(path), RotationLimits{});
    }

    boost::system::error_code run(boost::asio::io_context& io) override {
        switch (launch_) {
            case win::LaunchKind::serviceManager: {
                enterDataFolder();
                win::ScmRunEnd end;
                auto ec = win::runUnderServiceManager(io, program_, config_.name, end);
                stopReason_ = end.reason;
                return ec;
            }
            case win::LaunchKind::interactive:
                stopReason_ = "console interrupt";
                return win::runInteractive(io, program_);
            case win::LaunchKind::neither:
                break;
        }
        // No console to interrupt and no manager to take controls from.
        return {ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, boost::system::system_category()};
    }

    std::string stopReason() const override { return stopReason_; }

    void reportFailure(std::uint32_t exitCode) override {
        // The process ends without its exit handlers.
        restoreConsoleCodePage();
        if (launch_ == win::LaunchKind::serviceManager) {
            win::reportStoppedNow(exitCode);
        }
    }

    boost::system::error_code refuseStart(std::uint32_t exitCode) override {
        if (launch_ != win::LaunchKind::serviceManager) {
            return {};
        }
        boost::asio::io_context io;
        win::ScmRunEnd end;
        return win::runUnderServiceManager(io, program_, config_.name, end, exitCode);
    }

  private:
    // Relative names (trace.log) then land in the data folder, not in the system folder that
    // the manager gives a service. A folder that cannot be had is reported, and the service
    // runs on where it is.
    void enterDataFolder() {
        const boost::system::error_code ec = win::enterServiceDataFolder();
        if (!ec) {
            return;
        }
        boost::system::error_code ignored;
        if (ServiceLogger* log = logger(ignored)) {
            (void)log->error("Working folder: " + ec.message());
        }
    }

    ServiceProgram& program_;
    const ServiceConfig config_;
    const win::LaunchKind launch_;
    win::ConsoleLogger console_;
    std::unique_ptr<win::EventLogLogger> eventLog_;
    std::string stopReason_;
};

}  // namespace

std::unique_ptr<Service> makeService(ServiceProgram& program, const ServiceConfig& config,
                                     boost::system::error_code& ec) {
    (void)consoleStreamsReady;
    if (config.name.empty()) {
        ec = {ERROR_INVALID_SERVICENAME, boost::system::system_category()};
        return nullptr;
    }
    ec = {};
    return std::make_unique<WinService>(program, config, win::detectLaunch());
}

}  // namespace morva::platform

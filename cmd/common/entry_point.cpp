#include "cmd/common/entry_point.hpp"

#include "bridge/diag/log.hpp"
#include "cmd/common/banner.hpp"
#include "cmd/common/service_lines.hpp"
#include "util/utf8_path.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

namespace morva::cmd {

namespace {
// A service's log file takes a copy of every log line from here on. One that cannot be had
// or opened is reported where the service reports its failures, and the service runs on.
// True when there is one.
bool keepProcessLog(platform::Service& service, platform::ServiceLogger& logger) {
    boost::system::error_code ec;
    std::shared_ptr<platform::RotatingLog> file = service.processLog(ec);
    if (!ec && file) {
        ec = file->open();
    }
    if (ec) {
        std::string text = "Log file";
        if (file) {
            text += " " + util::utf8Of(file->path());
        }
        text += ": " + ec.message();
        if (auto reportError = logger.error(text)) {
            diag::log("Error:", reportError);
        }
        return false;
    }
    if (file) {
        diag::copyLogTo([file](std::string_view line) { (void)file->write(line); });
    }
    return file != nullptr;
}

void report(platform::ServiceLogger& logger, const boost::system::error_code& ec) {
    if (auto reportError = logger.error(ec.message())) {
        diag::log("Error:", reportError);
    }
}

void exitStep(const EntrySteps& steps) {
    if (!steps.closeLink) {
        return;
    }
    if (auto ec = steps.closeLink()) {
        diag::log("Error:", ec);
    }
}
}  // namespace

platform::ServiceConfig serviceConfig() {
    return {"Tarnel", "Tarnel", "Dravenko generic POS driver."};
}

int runEntryPoint(boost::asio::io_context& io, platform::ServiceProgram& program,
                  const EntrySteps& steps) {
    diag::startBackgroundOutput();
    try {
        // The service and its log file first, so that a service's log has the reason of a
        // command line it refuses; a console sees no difference.
        boost::system::error_code ec;
        auto service = platform::makeService(program, serviceConfig(), ec);
        if (ec || !service) {
            diag::log(ec.message());
            return 1;
        }
        platform::ServiceLogger* logger = service->logger(ec);
        if (ec || logger == nullptr) {
            diag::log(ec.message());
            return 1;
        }
        const bool serviceLog = keepProcessLog(*service, *logger);
        if (serviceLog) {
            diag::log(
                serviceStartLine(steps.program, productVersion(), buildName(), steps.arguments));
        }
        printBanner(steps.application);
        if (auto status = steps.readCommandLine()) {
            const auto kind = diag::FatalKind::badArguments;
            if (serviceLog) {
                diag::log(*status == 0 ? serviceStopLine("done") : serviceStopLine(kind));
            }
            if (auto refuseError = service->refuseStart(*status == 0 ? 0 : serviceExitCode(kind))) {
                report(*logger, refuseError);
            }
            return *status;
        }
        // A failure that ends the process reaches the service manager with its own code.
        diag::setFatalReport([&service, serviceLog](diag::FatalKind kind) {
            if (serviceLog) {
                diag::log(serviceStopLine(kind));
            }
            service->reportFailure(serviceExitCode(kind));
        });
        if (auto runError = service->run(io)) {
            report(*logger, runError);
        }
        diag::setFatalReport({});
        if (serviceLog) {
            diag::log(serviceStopLine(service->stopReason()));
        }
    } catch (...) {
        exitStep(steps);
        diag::log("Exception in main(). Exiting...");
        return 1;
    }
    exitStep(steps);
    return 0;
}

void endProcess(int status) {
    // std::exit leaves main's frame (and with it the io_context and the suspended coroutines)
    // alone but ends the process the ordinary way; under Wine, _Exit is sometimes reported as
    // a kill instead of the exit status.
    std::exit(status);
}

}  // namespace morva::cmd

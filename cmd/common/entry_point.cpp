#include "cmd/common/entry_point.hpp"

#include "bridge/diag/log.hpp"
#include "cmd/common/banner.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

namespace morva::cmd {

namespace {
// A service's log file takes a copy of every log line from here on. One that cannot be had
// or opened is reported where the service reports its failures, and the service runs on.
void keepProcessLog(platform::Service& service, platform::ServiceLogger& logger) {
    boost::system::error_code ec;
    std::shared_ptr<platform::RotatingLog> file = service.processLog(ec);
    if (!ec && file) {
        ec = file->open();
    }
    if (ec) {
        std::string text = "Log file";
        if (file) {
            text += " " + file->path().string();
        }
        text += ": " + ec.message();
        if (auto reportError = logger.error(text)) {
            diag::log("Error:", reportError);
        }
        return;
    }
    if (file) {
        diag::copyLogTo([file](std::string_view line) { (void)file->write(line); });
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
        printBanner(steps.application);
        if (auto status = steps.readCommandLine()) {
            return *status;
        }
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
        keepProcessLog(*service, *logger);
        if (auto runError = service->run(io)) {
            if (auto reportError = logger->error(runError.message())) {
                diag::log("Error:", reportError);
            }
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

// The service host on POSIX systems: there is no service manager to talk to, so the program
// always runs "interactively" until SIGINT or SIGTERM. This is also what a service manager
// such as systemd expects of a simple service: it stops the process with SIGTERM. Nothing
// here needs a terminal.

#include "platform/service_host.hpp"

#include "util/console_error.hpp"

#include <boost/asio/signal_set.hpp>
#include <cerrno>
#include <csignal>
#include <ctime>

namespace morva::platform {

namespace {

class ConsoleLogger final : public ServiceLogger {
  public:
    boost::system::error_code error(std::string_view text) override {
        std::time_t now = std::time(nullptr);
        std::tm t{};
        if (::localtime_r(&now, &t) == nullptr) {
            t = std::tm{};
        }
        if (!util::writeConsoleError(t.tm_hour, t.tm_min, t.tm_sec, text)) {
            return {EIO, boost::system::system_category()};
        }
        return {};
    }
};

class PosixService final : public Service {
  public:
    explicit PosixService(ServiceProgram& program) : program_(program) {}

    ServiceLogger* logger(boost::system::error_code& ec) override {
        ec = {};
        return &logger_;
    }

    std::unique_ptr<RotatingLog> processLog(boost::system::error_code& ec) override {
        ec = {};
        return nullptr;
    }

    boost::system::error_code run(boost::asio::io_context& io) override {
        // A peer that goes away must show up as a failed write, not end the process.
        std::signal(SIGPIPE, SIG_IGN);
        // Watching before Start: a stop request that comes during start-up is not lost.
        boost::asio::signal_set stopSignals(io, SIGINT, SIGTERM);
        stopSignals.async_wait([this, &io](const boost::system::error_code& ec, int signal) {
            if (!ec) {
                stopReason_ = signal == SIGINT ? "SIGINT" : "SIGTERM";
                io.stop();
            }
        });
        if (auto ec = program_.Start()) {
            return ec;
        }
        io.restart();
        io.run();
        boost::system::error_code ignored;
        stopSignals.cancel(ignored);
        return program_.Stop();
    }

    std::string stopReason() const override { return stopReason_; }
    void reportFailure(std::uint32_t) override {}
    boost::system::error_code refuseStart(std::uint32_t) override { return {}; }

  private:
    ServiceProgram& program_;
    ConsoleLogger logger_;
    std::string stopReason_;
};

}  // namespace

std::unique_ptr<Service> makeService(ServiceProgram& program, const ServiceConfig&,
                                     boost::system::error_code& ec) {
    ec = {};
    return std::make_unique<PosixService>(program);
}

}  // namespace morva::platform

// The service host on POSIX systems: there is no service manager to talk to, so the program
// always runs "interactively" until SIGINT or SIGTERM. This is also what a service manager
// such as systemd expects of a simple service: it stops the process with SIGTERM. Nothing
// here needs a terminal; SIGHUP (a closed terminal, a session that ends) is ignored.

#include "platform/service_host.hpp"

#include "util/console_error.hpp"

#include <boost/asio/signal_set.hpp>
#include <sys/resource.h>
#include <cerrno>
#include <csignal>
#include <ctime>

namespace morva::platform {

namespace {

// Every connection holds a descriptor: the soft limit (often 1024) goes up to the hard one,
// so that a flood of connections meets the front's own limits first. Where the hard limit
// is unbounded, a bound the kernel accepts is tried.
void raiseFileLimit() {
    ::rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) {
        return;
    }
    ::rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0 || limit.rlim_max != RLIM_INFINITY) {
        return;
    }
    raised.rlim_cur = 1 << 16;
    if (raised.rlim_cur > limit.rlim_cur) {
        (void)::setrlimit(RLIMIT_NOFILE, &raised);
    }
}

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
        std::signal(SIGHUP, SIG_IGN);
        raiseFileLimit();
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

/*
 * Checks the service host in two ways: inside the test process with a scripted program, and from
 * outside against a separate probe process. The scripted program records its callbacks and sends a
 * real signal to its own process once the io_context runs its posted handler. The tests then
 * compare the order of the calls with the error code that run returns. The logger test reads back
 * what reaches file descriptor 2.
 */
#include "platform/service_host.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/process.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <csignal>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

class FakeProgram final : public morva::platform::ServiceProgram {
  public:
    FakeProgram(boost::asio::io_context& io, int stopSignal) : io_(io), signal_(stopSignal) {}
    boost::system::error_code Start() override {
        calls.push_back("Start");
        // Returning before the post leaves no signal queued, so a failed start cannot raise one
        // later in the test binary.
        if (startError) {
            return startError;
        }
        // The stop request comes while the program runs.
        boost::asio::post(io_, [this] {
            // The signal goes to the whole test process, so the host has to be handling it by now;
            // the default action of SIGINT or SIGTERM would end the test run.
            calls.push_back("running");
            ::kill(::getpid(), signal_);
        });
        return {};
    }
    boost::system::error_code Stop() override {
        calls.push_back("Stop");
        return stopError;
    }
    std::vector<std::string> calls;
    boost::system::error_code startError;
    boost::system::error_code stopError;

  private:
    boost::asio::io_context& io_;
    int signal_;
};

TEST(ServiceHost, RunsTheProgramUntilSigintOrSigterm) {
    for (int sig : {SIGINT, SIGTERM}) {
        boost::asio::io_context io;
        FakeProgram program(io, sig);
        // A non-zero code from Stop lets the test tell that run hands on this very error and not
        // just a default success.
        program.stopError = make_error_code(boost::system::errc::interrupted);
        boost::system::error_code ec;
        auto service = morva::platform::makeService(program, {"Tarnel", "Tarnel", "d"}, ec);
        ASSERT_FALSE(ec);
        ASSERT_TRUE(service);
        EXPECT_EQ(service->run(io), program.stopError) << sig;
        EXPECT_EQ(program.calls, (std::vector<std::string>{"Start", "running", "Stop"})) << sig;
    }
}

TEST(ServiceHost, AFailedStartIsReturnedWithoutRunning) {
    boost::asio::io_context io;
    FakeProgram program(io, SIGTERM);
    program.startError = make_error_code(boost::system::errc::permission_denied);
    boost::system::error_code ec;
    auto service = morva::platform::makeService(program, {"Tarnel", "Tarnel", "d"}, ec);
    EXPECT_EQ(service->run(io), program.startError);
    EXPECT_EQ(program.calls, std::vector<std::string>{"Start"});
}

TEST(ServiceHost, TheLoggerWritesTheTimeOfDayOnStandardError) {
    boost::asio::io_context io;
    FakeProgram program(io, SIGTERM);
    boost::system::error_code ec;
    auto service = morva::platform::makeService(program, {"Tarnel", "Tarnel", "d"}, ec);
    auto* logger = service->logger(ec);
    ASSERT_FALSE(ec);
    ASSERT_NE(logger, nullptr);
    std::string line;
    {
        testsupport::FdCapture err(2);
        EXPECT_FALSE(logger->error("the run failed"));
        line = err.waitForLine("the run failed", 5s).value_or("");
    }
    // Three characters of prefix, eight of time and fifteen of text make 26. A timed-out wait
    // gives an empty line and has to stop here, because the indexing and substr(11) below need the
    // full length.
    ASSERT_EQ(line.size(), std::string("E: 12:34:56 the run failed").size()) << line;
    EXPECT_EQ(line.substr(0, 3), "E: ");
    for (std::size_t i : {3u, 4u, 6u, 7u, 9u, 10u}) {
        EXPECT_TRUE(line[i] >= '0' && line[i] <= '9') << line;
    }
    EXPECT_EQ(line[5], ':');
    EXPECT_EQ(line[8], ':');
    EXPECT_EQ(line.substr(11), " the run failed");
}

// As a service manager or CI runs it: no terminal, stdin from /dev/null, stopped by a signal.
TEST(ServiceHostProcess, StopsCleanlyOnASignalWithoutATerminal) {
    for (int sig : {SIGTERM, SIGINT}) {
        testsupport::Process p({SERVICE_PROBE_PATH, {}, {}, {}});
        // The probe prints this from its io_context, so waiting for it ensures that the signal
        // arrives while the host is running.
        ASSERT_TRUE(p.waitFor(testsupport::Stream::out, "started\n", 10s)) << p.out();
        p.signal(sig);
        auto status = p.waitExit(10s);
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exited);
        EXPECT_EQ(status->code, 0);
        EXPECT_EQ(p.out(), "started\nstopped\nrun returned: ok\n");
        EXPECT_EQ(p.err(), "");
    }
}

}  // namespace

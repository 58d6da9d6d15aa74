/*
 * Gives each test its own surroundings: a private directory for the trace file, a listening socket
 * on a free port, and a link wired to coroutines that record their arguments and return prepared
 * answers. A test adjusts the timings, builds the link, and passes a coroutine body to run, which
 * drives the shared io_context on the calling thread until that body ends. The two trace helpers
 * cut records down to their bodies, so a test can compare the file with what diag::traceRecord
 * makes of the same bytes.
 */
#pragma once
// An Ethernet link on one io_context with a fake terminal on 127.0.0.1, a fake probe and a
// fake echo, for the link's unit tests.

#include "bridge/diag/debug_switch.hpp"
#include "bridge/diag/trace.hpp"
#include "bridge/handshake/link_handle.hpp"
#include "bridge/process/terminal_queue.hpp"
#include "link/eth/eth_link.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace ethtest {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using asio::ip::tcp;
using boost::system::error_code;
using namespace std::chrono_literals;

// Binary mode keeps the CRLF pairs that traceBodies searches for unchanged. A file that cannot be
// opened gives an empty string, and so no records.
inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The hexadecimal part of every record in a trace file, one string per record.
inline std::vector<std::string> traceBodies(const std::string& file) {
    // A record is a head line, CRLF, the body and CRLF CRLF. For "H\r\nAB\r\n\r\n" headEnd is 1
    // and recordEnd is 5, so the body is the 2 characters from index 3, and the next record starts
    // at 9.
    std::vector<std::string> bodies;
    std::size_t at = 0;
    while (at < file.size()) {
        auto headEnd = file.find("\r\n", at);
        auto recordEnd = file.find("\r\n\r\n", headEnd + 2);
        // A record that is cut short ends the scan and is left out. If headEnd is npos, the second
        // search started from a wrapped position, so its result must not be used.
        if (headEnd == std::string::npos || recordEnd == std::string::npos) {
            break;
        }
        bodies.push_back(file.substr(headEnd + 2, recordEnd - headEnd - 2));
        at = recordEnd + 4;
    }
    return bodies;
}

// What traceBodies gives for a record of these bytes.
inline std::string traceBodyOf(const std::string& bytes) {
    std::string record = diag::traceRecord(bytes, 0);
    auto start = record.find("\r\n") + 2;
    // The 4 characters dropped at the end are the CRLF CRLF that closes a record; traceBodies
    // leaves out the same ones.
    return record.substr(start, record.size() - start - 4);
}

class LinkFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("eth-link-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a directory left by an earlier run could bring an old trace
        // file into this test.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        tracer_ = std::make_unique<diag::Tracer>(debug_, diag::TraceFailures::ethernet,
                                                 (dir_ / "trace.log").string());
        terminal_.open(tcp::v4());
        terminal_.set_option(tcp::acceptor::reuse_address(true));
        // Port 0 lets the system pick a free port; terminalPort reads back the one it picked.
        terminal_.bind({asio::ip::make_address("127.0.0.1"), 0});
        terminal_.listen();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Builds the link; call after adjusting timings_.
    eth::EthLink& makeLink() {
        link_ = std::make_unique<eth::EthLink>(io_.get_executor(), handle_, reconnecting_, *tracer_,
                                               queue_, timings_);
        // Both lambdas read their answers through this when they are called, so a test may still
        // change probeAnswer_ or echoResult_ after makeLink.
        link_->setProbe([this](std::vector<std::int32_t> limits) -> asio::awaitable<bool> {
            probeCalls_.push_back(limits);
            flagDuringProbe_.push_back(reconnecting_.load());
            co_return probeAnswer_;
        });
        link_->setEcho([this](std::string host,
                              std::chrono::milliseconds) -> asio::awaitable<platform::EchoResult> {
            echoHosts_.push_back(host);
            co_return echoResult_;
        });
        return *link_;
    }

    std::string terminalPort() const { return std::to_string(terminal_.local_endpoint().port()); }

    // A connection from the bridge's side to the fake terminal, and the terminal's end.
    std::pair<std::shared_ptr<tcp::socket>, tcp::socket> connectPair() {
        auto client = std::make_shared<tcp::socket>(io_);
        // The kernel completes the connection in the listen backlog, so this blocking connect
        // returns before accept is called and one thread can do both.
        client->connect(terminal_.local_endpoint());
        tcp::socket peer = terminal_.accept();
        return {client, std::move(peer)};
    }

    // Runs body on the io_context until it finishes (or a generous limit passes).
    template <class Body>
    void run(Body& body, std::chrono::seconds limit = 60s) {
        bool done = false;
        std::exception_ptr fault;
        // A capturing lambda's coroutine reads its captures from the lambda object, so run takes
        // body by reference and the caller keeps it alive until run returns.
        asio::co_spawn(io_, body(), [&](std::exception_ptr e) {
            fault = e;
            done = true;
            // Ends run_for even if timers or other coroutines are still pending. The context then
            // needs restart() before it can run again.
            io_.stop();
        });
        io_.run_for(limit);
        if (fault) {
            std::rethrow_exception(fault);
        }
        ASSERT_TRUE(done) << "the test body did not finish in time";
    }

    std::string traceFile() const { return readFile(dir_ / "trace.log"); }
    bool traceExists() const { return fs::exists(dir_ / "trace.log"); }

    // Declared first and so destroyed last: the acceptor and the other members built on it must go
    // before it does.
    asio::io_context io_;
    handshake::TcpLinkHandle handle_;
    std::atomic<bool> reconnecting_{false};
    diag::DebugSwitch debug_;
    fs::path dir_;
    std::unique_ptr<diag::Tracer> tracer_;
    bridge::TerminalQueue queue_{io_, 0};
    eth::EthTimings timings_;
    std::unique_ptr<eth::EthLink> link_;
    tcp::acceptor terminal_{io_};

    bool probeAnswer_ = true;
    std::vector<std::vector<std::int32_t>> probeCalls_;
    std::vector<bool> flagDuringProbe_;
    // The first field is the error, the second tells that the echo was sent, the third that it was
    // answered; the default is a terminal that answers.
    platform::EchoResult echoResult_{{}, true, true, {}, {}};
    std::vector<std::string> echoHosts_;
};

}  // namespace ethtest

#pragma once
// An Ethernet link on one io_context with a fake terminal on 127.0.0.1, a fake probe and a
// fake echo, for the link's unit tests.

#include "bridge/diag/debug_switch.hpp"
#include "bridge/diag/trace.hpp"
#include "bridge/status/bridge_status.hpp"
#include "link/eth/eth_link.hpp"
#include "tests/support/channel_sink.hpp"
#include "tests/support/run_co.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/trace_text.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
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

using testsupport::traceBodies;

// What traceBodies gives for a record of these bytes.
inline std::string traceBodyOf(const std::string& bytes) {
    std::string record = morva::diag::traceRecord(bytes, 0);
    auto start = record.find("\r\n") + 2;
    return record.substr(start, record.size() - start - 4);
}

// The echo of a test: answers at once with `result`, or, while `hold` is set, keeps every
// echo waiting until release() answers the waiting ones, last first.
class FakeEcho final : public morva::link::eth::Reachability {
  public:
    explicit FakeEcho(asio::any_io_executor executor) : executor_(std::move(executor)) {}

    void setHost(std::string host) override { hosts.push_back(std::move(host)); }
    boost::system::error_code open() override { return result.socketError; }
    asio::awaitable<morva::platform::EchoResult> echo(std::chrono::milliseconds) override {
        ++echoes;
        if (hold) {
            auto gate = std::make_shared<asio::steady_timer>(executor_,
                                                             asio::steady_timer::time_point::max());
            waiting.push_back(gate);
            co_await gate->async_wait(asio::as_tuple(asio::use_awaitable));
        }
        co_return result;
    }
    void close() override {}

    // Answers the waiting echoes in reverse order of their requests.
    void releaseInReverse() {
        for (auto it = waiting.rbegin(); it != waiting.rend(); ++it) {
            (*it)->cancel();
        }
        waiting.clear();
    }

    morva::platform::EchoResult result{{}, true, true, {}, std::chrono::microseconds(5)};
    bool hold = false;
    int echoes = 0;
    std::vector<std::string> hosts;
    std::vector<std::shared_ptr<asio::steady_timer>> waiting;

  private:
    asio::any_io_executor executor_;
};

class LinkFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        tracer_ = std::make_unique<morva::diag::Tracer>(debug_, (dir_ / "trace.log").string());
        terminal_.open(tcp::v4());
        terminal_.set_option(tcp::acceptor::reuse_address(true));
        terminal_.bind({asio::ip::make_address("127.0.0.1"), 0});
        terminal_.listen();
    }

    // Builds the link; call after adjusting timings_.
    morva::link::eth::EthLink& makeLink() {
        link_ = std::make_unique<morva::link::eth::EthLink>(io_.get_executor(), *tracer_, sink_,
                                                            status_, timings_);
        link_->setProbe([this](std::optional<std::chrono::seconds> limit)
                            -> asio::awaitable<morva::link::eth::ProbeOutcome> {
            probeCalls_.push_back(limit);
            flagDuringProbe_.push_back(link_->reconnecting().load());
            if (probeDelay_.count() > 0 && probeCalls_.size() > 1) {
                asio::steady_timer t(io_, probeDelay_);
                co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
            }
            co_return probeAnswer_;
        });
        auto echo = std::make_unique<FakeEcho>(io_.get_executor());
        echo_ = echo.get();
        link_->setReachability(std::move(echo));
        return *link_;
    }

    // DetectDevice against the fake terminal, then the link's loop; the terminal's end of
    // the connection once the link has it.
    asio::awaitable<tcp::socket> startReader() {
        auto fatal = co_await link_->DetectDevice("127.0.0.1", terminalPort(), "3000");
        EXPECT_FALSE(fatal) << *fatal;
        asio::co_spawn(io_, link_->Listener(),
                       [this](std::exception_ptr e, morva::diag::FatalLine f) {
                           if (e) {
                               std::rethrow_exception(e);
                           }
                           loopEnded_ = true;
                           loopFatal_ = std::move(f);
                       });
        co_return co_await acceptNext();
    }

    // The next connection of the link's loop, once the link counts it as up.
    asio::awaitable<tcp::socket> acceptNext() {
        auto peer = co_await terminal_.async_accept(asio::use_awaitable);
        co_await until([this] { return status_.link.state == morva::status::LinkState::up; });
        co_return peer;
    }

    // Waits, a millisecond at a time, until the condition holds.
    template <class Condition>
    asio::awaitable<void> until(Condition condition) {
        asio::steady_timer poll(io_);
        while (!condition()) {
            poll.expires_after(1ms);
            co_await poll.async_wait(asio::as_tuple(asio::use_awaitable));
        }
    }

    std::string terminalPort() const { return std::to_string(terminal_.local_endpoint().port()); }

    // A connection from the bridge's side to the fake terminal, and the terminal's end.
    std::pair<std::shared_ptr<tcp::socket>, tcp::socket> connectPair() {
        auto client = std::make_shared<tcp::socket>(io_);
        client->connect(terminal_.local_endpoint());
        tcp::socket peer = terminal_.accept();
        return {client, std::move(peer)};
    }

    // Runs body on the io_context until it finishes (or a generous limit passes).
    template <class Body>
    void run(Body& body, std::chrono::seconds limit = 60s) {
        ASSERT_NO_THROW(testsupport::runCo(io_, body(), limit))
            << "the test body failed or did not finish in time";
    }

    std::string traceFile() const { return dir_.read("trace.log"); }
    bool traceExists() const { return fs::exists(dir_ / "trace.log"); }

    asio::io_context io_;
    morva::diag::DebugSwitch debug_;
    morva::status::BridgeStatus status_;
    testsupport::TempDir dir_{"eth-link-test"};
    std::unique_ptr<morva::diag::Tracer> tracer_;
    testsupport::ChannelSink sink_{io_.get_executor()};
    morva::link::eth::EthTimings timings_;
    std::unique_ptr<morva::link::eth::EthLink> link_;
    tcp::acceptor terminal_{io_};

    morva::link::eth::ProbeOutcome probeAnswer_{true, {}};
    // Reconnection probes take this long.
    std::chrono::milliseconds probeDelay_{0};
    std::vector<std::optional<std::chrono::seconds>> probeCalls_;
    std::vector<bool> flagDuringProbe_;
    FakeEcho* echo_ = nullptr;
    bool loopEnded_ = false;
    morva::diag::FatalLine loopFatal_;
};

}  // namespace ethtest

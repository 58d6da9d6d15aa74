#pragma once
// A running ECR front for tests: the HTTP server on a free port and BuffHandler, on an
// io_context in a thread of their own, with a fake terminal writer behind the real
// request processing. The log (standard error) is captured for the whole test.

#include "bridge/diag/debug_switch.hpp"
#include "bridge/diag/trace.hpp"
#include "front/buff_handler.hpp"
#include "front/server.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/log_lines.hpp"
#include "tests/support/ws_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fronttest {

namespace asio = boost::asio;
using boost::system::error_code;
using namespace std::chrono_literals;

// Records every frame; can hold writes (to show that requests do not wait for each other) or
// fail with a fault.
class FakeWriter final : public morva::bridge::FrameWriter {
  public:
    explicit FakeWriter(asio::io_context& io) : gate_(io, 0) {}

    asio::awaitable<error_code> write(std::string frame) override {
        {
            std::lock_guard lock(mutex_);
            frames_.push_back(frame);
            changed_.notify_all();
        }
        if (fault_) {
            throw std::runtime_error("writer fault");
        }
        if (hold_) {
            // Waits until the gate closes (the test releases it).
            (void)co_await gate_.async_receive(asio::as_tuple(asio::use_awaitable));
        }
        co_return error_code{};
    }

    std::vector<std::string> frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    bool waitForFrames(std::size_t n, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return frames_.size() >= n; });
    }
    // Set before the writes they affect; read on the io thread.
    std::atomic<bool> hold_{false};
    std::atomic<bool> fault_{false};
    asio::experimental::channel<void(error_code)> gate_;

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> frames_;
};

class FrontTest : public ::testing::Test {
  protected:
    testsupport::FdCapture log{2};
    asio::io_context io;
    FakeWriter writer{io};
    morva::diag::DebugSwitch debug;
    std::atomic<bool> reconnecting{false};
    morva::front::CurrentSession session;
    morva::status::Counters counters;
    morva::bridge::ProcessContext processContext{writer, session, debug, reconnecting, counters};
    morva::front::FrontContext context{io.get_executor(), processContext, session};
    // Read on the io thread only (onIo).
    morva::status::BridgeStatus statusRecord;
    morva::front::BuffHandler forwarder{session};
    // Set by a derived fixture's constructor to keep what cannot be delivered.
    morva::front::HeldAnswers* heldStore = nullptr;
    asio::cancellation_signal stopServing;
    std::uint16_t port = 0;
    std::thread ioThread;

    void SetUp() override {
        std::promise<std::uint16_t> bound;
        context.onListening = [&bound](std::uint16_t p) { bound.set_value(p); };
        context.status = &statusRecord;
        context.held = heldStore;
        asio::co_spawn(io, morva::front::serveHttp("0", context),
                       asio::bind_cancellation_slot(stopServing.slot(),
                                                    [](std::exception_ptr, error_code) {}));
        forwarder.attach(&statusRecord, heldStore);
        ioThread = std::thread([this] { io.run(); });
        auto future = bound.get_future();
        ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
        port = future.get();
        context.onListening = nullptr;
    }

    void TearDown() override {
        // Wind everything down so that io.run() returns by itself: no accept, no held writes; the
        // tests' clients are gone, so every session has ended.
        asio::post(io, [this] {
            stopServing.emit(asio::cancellation_type::terminal);
            writer.gate_.close();
        });
        ioThread.join();
    }

    // Runs a coroutine on the io thread and waits for its result.
    template <class T>
    T onIo(asio::awaitable<T> task) {
        std::promise<T> result;
        asio::co_spawn(io, std::move(task), [&result](std::exception_ptr e, T value) {
            if (e) {
                result.set_exception(e);
            } else {
                result.set_value(std::move(value));
            }
        });
        auto future = result.get_future();
        if (future.wait_for(20s) != std::future_status::ready) {
            throw std::runtime_error("the io thread did not finish the task");
        }
        return future.get();
    }

    // Hands one message to BuffHandler as the link reader does; returns once it was sent (or
    // its send failed).
    void queueMessage(std::string message) {
        std::vector<std::string> one;
        one.push_back(std::move(message));
        queueRun(std::move(one));
    }

    // Hands these messages to BuffHandler together, as the link reader does with the
    // messages of one read; returns once they were sent (or failed).
    void queueRun(std::vector<std::string> messages) {
        auto hand = [](morva::front::BuffHandler& f,
                       std::vector<std::string> run) -> asio::awaitable<bool> {
            co_await f.forward(std::move(run));
            co_return true;
        };
        ASSERT_TRUE(onIo(hand(forwarder, std::move(messages))));
    }

    error_code sendOnSession(std::string text) {
        auto task = [](morva::front::CurrentSession& s,
                       std::string t) -> asio::awaitable<error_code> {
            co_return co_await s.send(std::move(t));
        };
        return onIo(task(session, std::move(text)));
    }

    // A session that is open when this returns.
    void open(testsupport::WsClient& client, testsupport::WsOptions options = {}) {
        auto before = currentConnection();
        ASSERT_FALSE(client.connect(port, options)) << client.response();
        waitForSessionAfter(before);
    }

    // The client sees the upgrade answer before the server has made the connection current;
    // what a test queues next must reach the new session.
    void waitForSessionAfter(const std::shared_ptr<morva::front::SessionConnection>& before) {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (currentConnection() == before) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the session never opened";
            std::this_thread::sleep_for(1ms);
        }
    }

    std::shared_ptr<morva::front::SessionConnection> currentConnection() {
        auto get = [](morva::front::CurrentSession& s)
            -> asio::awaitable<std::shared_ptr<morva::front::SessionConnection>> {
            co_return s.get();
        };
        return onIo(get(session));
    }

    // The next log line (after `from`) containing `needle`, without its date and time.
    std::string logLine(std::string_view needle, std::size_t from = 0) {
        auto line = log.waitForLine(needle, 10s, from);
        if (!line) {
            ADD_FAILURE() << "no log line with \"" << needle << "\"; the log:\n" << log.text();
            return {};
        }
        return testsupport::withoutLogPrefix(*line);
    }
};

}  // namespace fronttest

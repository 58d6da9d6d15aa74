#pragma once
// Fakes for the link and the ECR session, and a fixture that runs process on an io_context
// with the process log captured.

#include "bridge/diag/debug_switch.hpp"
#include "bridge/process/interfaces.hpp"
#include "bridge/process/process.hpp"
#include "bridge/records/records.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/log_lines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace processtest {

namespace asio = boost::asio;
using boost::system::error_code;

// Lets the other tasks run before the caller goes on, so that writes and sends overlap.
inline asio::awaitable<void> yieldOnce() {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

class FakeWriter : public bridge::FrameWriter {
  public:
    std::vector<std::string> frames;  // one entry per write call, as handed over
    error_code failWith;
    bool overlap = false;
    int inFlight = 0;
    int maxInFlight = 0;

    asio::awaitable<error_code> write(std::string frame) override {
        frames.push_back(std::move(frame));
        maxInFlight = std::max(maxInFlight, ++inFlight);
        if (overlap) {
            co_await yieldOnce();
        }
        --inFlight;
        co_return failWith;
    }
};

class FakeSender : public bridge::SessionSender {
  public:
    std::vector<std::string> messages;
    error_code failWith;
    bool overlap = false;

    asio::awaitable<error_code> send(std::string text) override {
        messages.push_back(std::move(text));
        if (overlap) {
            co_await yieldOnce();
        }
        co_return failWith;
    }
};

// A terminal frame from a document: the document and one 0x00.
inline std::string frame(std::string document) {
    document.push_back('\0');
    return document;
}

struct Outcome {
    error_code result;
    std::vector<std::string> log;
};

class ProcessTest : public ::testing::Test {
  protected:
    FakeWriter writer;
    FakeSender session;
    diag::DebugSwitch debug;
    std::atomic<bool> reconnecting{false};
    status::Counters counters;
    bridge::ProcessContext context{writer, session, debug, reconnecting, counters};

    // Runs several requests as concurrent request tasks and gathers their results.
    std::vector<error_code> runTasks(
        const std::vector<std::pair<records::jsonEntity, std::string>>& requests) {
        asio::io_context io;
        std::vector<std::optional<error_code>> results(requests.size());
        for (std::size_t i = 0; i < requests.size(); ++i) {
            asio::co_spawn(io, bridge::process(requests[i].first, requests[i].second, context),
                           [&results, i](std::exception_ptr e, error_code ec) {
                               if (e) {
                                   std::rethrow_exception(e);
                               }
                               results[i] = ec;
                           });
        }
        io.run();
        std::vector<error_code> out;
        for (const auto& r : results) {
            EXPECT_TRUE(r.has_value()) << "a request task did not finish";
            out.push_back(r.value_or(error_code{}));
        }
        return out;
    }

    // Runs one request with the log captured.
    Outcome run(records::jsonEntity request, std::string raw = {}) {
        testsupport::captureStderr();
        std::vector<error_code> results = runTasks({{std::move(request), std::move(raw)}});
        Outcome outcome{results.front(), testsupport::logMessages(testsupport::takeStderr())};
        return outcome;
    }
};

}  // namespace processtest

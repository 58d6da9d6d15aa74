#pragma once
// Fakes for the link and the ECR session, and a fixture that runs process on an io_context
// with the process log captured.

#include "bridge/diag/debug_switch.hpp"
#include "bridge/process/interfaces.hpp"
#include "bridge/process/process.hpp"
#include "bridge/records/records.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/log_lines.hpp"
#include "tests/support/recording_peers.hpp"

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
    testsupport::RecordingWriter writer;
    testsupport::RecordingSender session;
    morva::diag::DebugSwitch debug;
    std::atomic<bool> reconnecting{false};
    morva::status::Counters counters;
    morva::bridge::ProcessContext context{writer, session, debug, reconnecting, counters};

    // Runs several requests as concurrent request tasks and gathers their results.
    std::vector<error_code> runTasks(
        const std::vector<std::pair<morva::records::jsonEntity, std::string>>& requests) {
        asio::io_context io;
        std::vector<std::optional<error_code>> results(requests.size());
        for (std::size_t i = 0; i < requests.size(); ++i) {
            asio::co_spawn(io,
                           morva::bridge::process(requests[i].first, requests[i].second, context),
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
    Outcome run(morva::records::jsonEntity request, std::string raw = {}) {
        testsupport::captureStderr();
        std::vector<error_code> results = runTasks({{std::move(request), std::move(raw)}});
        Outcome outcome{results.front(), testsupport::logMessages(testsupport::takeStderr())};
        return outcome;
    }
};

}  // namespace processtest

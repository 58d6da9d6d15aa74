#pragma once
// morva-json-eth with its status listener on a free port, against a FakeTerminal.

#include "tests/e2e/eth/fake_terminal.hpp"
#include "tests/support/free_port.hpp"
#include "tests/support/http_get.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace statuse2e {

using ethe2e::FakeTerminal;
using testsupport::Stream;
using namespace std::chrono_literals;

class StatusBridge : public ::testing::Test {
  protected:
    void startBridge() {
        statusPort_ = testsupport::freeTcpPort();
        wsp_ = testsupport::freeTcpPortText();
        testsupport::ProcessOptions options;
        options.program = MORVA_ETH_BINARY;
        options.args = {"-ip",  "127.0.0.1", "-port",   terminal_->portText(),
                        "-wsp", wsp_,        "-status", "127.0.0.1:" + std::to_string(statusPort_)};
        options.workingDir = dir_.path();
        bridge_ = std::make_unique<testsupport::Process>(options);
    }

    // Polls until the listener answers (it binds before detection starts).
    testsupport::HttpResponse get(const std::string& target) {
        testsupport::HttpResponse response;
        for (int attempt = 0; attempt < 200; ++attempt) {
            response = testsupport::httpGet(statusPort_, target);
            if (!response.ec) {
                break;
            }
            std::this_thread::sleep_for(25ms);
        }
        return response;
    }

    boost::json::value status() { return boost::json::parse(get("/status").body); }

    // Waits until /status satisfies the condition (the bridge moves its figures on its own
    // thread, a moment after the event the test caused).
    bool waitStatus(const std::function<bool(const boost::json::value&)>& condition,
                    std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition(status())) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    testsupport::TempDir dir_{"morva-status-e2e"};
    std::unique_ptr<FakeTerminal> terminal_ = std::make_unique<FakeTerminal>();
    std::string wsp_;
    std::uint16_t statusPort_ = 0;
    std::unique_ptr<testsupport::Process> bridge_;
};

}  // namespace statuse2e

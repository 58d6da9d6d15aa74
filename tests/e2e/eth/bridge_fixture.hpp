#pragma once
// The real morva-json-eth against a FakeTerminal, in a temporary working directory.

#include "tests/e2e/eth/fake_terminal.hpp"
#include "tests/support/free_port.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/trace_text.hpp"
#include "tests/support/ws_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ethe2e {

using testsupport::Stream;

inline const std::string defaultBanner =
    "\nDravenko generic ECR ethernet application\nfor JSON-based protocol build 27012021\n\n";

inline std::unique_ptr<testsupport::Process> startBridge(std::vector<std::string> args,
                                                         const std::filesystem::path& dir = {}) {
    testsupport::ProcessOptions options;
    options.program = MORVA_ETH_BINARY;
    options.args = std::move(args);
    options.workingDir = dir;
    return std::make_unique<testsupport::Process>(options);
}

// Until the link reader has logged both its lines: "Internal port:" is written after
// "Listening Network...", and a test that marks the log in between would find it among its own.
inline bool waitForLinkReader(testsupport::Process& bridge,
                              std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto listening = bridge.waitFor(Stream::err, "Listening Network...", timeout);
    return listening && bridge.waitForLine(Stream::err, "Internal port:", timeout, *listening);
}

using testsupport::traceHex;

using testsupport::traceBodies;

inline std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// A bridge that has started up against its terminal and serves; link() is the index of the
// terminal connection its link reader holds.
class ServingBridge : public ::testing::Test {
  protected:
    void SetUp() override { startServing(); }

    // extra: further arguments after -ip, -port and -wsp.
    void startServing(FakeTerminalOptions options = {}, std::vector<std::string> extra = {}) {
        terminal_ = std::make_unique<FakeTerminal>(options);
        wsp_ = testsupport::freeTcpPortText();
        std::vector<std::string> args = {"-ip",  "127.0.0.1", "-port", terminal_->portText(),
                                         "-wsp", wsp_};
        args.insert(args.end(), extra.begin(), extra.end());
        bridge_ = startBridge(std::move(args), dir_.path());
        ASSERT_TRUE(
            bridge_->waitForLine(Stream::err, "Socket waiting connection on * : " + wsp_, 20s))
            << bridge_->err();
        ASSERT_TRUE(waitForLinkReader(*bridge_)) << bridge_->err();
        // Probe, identification, then the link reader.
        ASSERT_TRUE(terminal_->waitConnections(3, 20s));
        link_ = 2;
    }

    // Connects the ECR; the server may still be binding right after its log line.
    void connectEcr(testsupport::WsClient& ecr) {
        const auto ec =
            testsupport::connectWithRetries(ecr, static_cast<std::uint16_t>(std::stoi(wsp_)));
        ASSERT_FALSE(ec) << "the ECR could not connect: " << ec.message();
    }

    // A terminal message reaches this ECR: its session is the current one.
    void expectServed(testsupport::WsClient& ecr, const std::string& text = "served") {
        ASSERT_FALSE(ecr.sendText(R"({"method":"PingDevice","step":0})"));
        ASSERT_TRUE(
            bridge_->waitForLine(Stream::err, "Unmarshaled JSON: {PingDevice", 10s, lastMark_));
        lastMark_ = bridge_->mark(Stream::err);
        terminal_->send(link_, text + std::string(1, '\0'));
        auto m = ecr.receive(10s);
        ASSERT_FALSE(m.ec) << m.ec.message();
        EXPECT_EQ(m.data, text);
    }

    // Waits for n bytes on the link and returns what came from `from` on.
    std::string linkBytes(std::size_t from, std::size_t n, milliseconds timeout = 10s) {
        EXPECT_TRUE(terminal_->waitReceived(link_, from + n, timeout))
            << "link received: " << terminal_->received(link_).substr(from);
        return terminal_->received(link_).substr(from);
    }

    testsupport::TempDir dir_{"morva-eth-e2e"};
    std::unique_ptr<FakeTerminal> terminal_;
    std::string wsp_;
    std::unique_ptr<testsupport::Process> bridge_;
    std::size_t link_ = 2;
    std::size_t lastMark_ = 0;
};

// The bridge started by each test with arguments of its own, and perhaps under "ulimit -n".
class HardenedBridge : public ServingBridge {
  protected:
    void SetUp() override {}

    // The bridge serving with these further arguments; under "ulimit -n" when files is set.
    void serve(std::vector<std::string> extra, std::optional<int> files = std::nullopt) {
        startThrough(files ? "ulimit -n " + std::to_string(*files) + " && exec \"$0\" \"$@\""
                           : std::string(),
                     std::move(extra));
        ASSERT_TRUE(bridge_->waitForLine(Stream::err, "Socket waiting connection on", 20s))
            << bridge_->err();
        ASSERT_TRUE(waitForLinkReader(*bridge_)) << bridge_->err();
        ASSERT_TRUE(terminal_->waitConnections(3, 20s));
    }

    // Starts the bridge with these further arguments, through `sh -c shell` (the program
    // and its arguments as "$0" "$@") unless shell is empty; waits for nothing.
    void startThrough(const std::string& shell, std::vector<std::string> extra) {
        terminal_ = std::make_unique<FakeTerminal>();
        wsp_ = testsupport::freeTcpPortText();
        std::vector<std::string> args = {"-ip",  "127.0.0.1", "-port", terminal_->portText(),
                                         "-wsp", wsp_};
        args.insert(args.end(), extra.begin(), extra.end());
        testsupport::ProcessOptions options;
        options.workingDir = dir_.path();
        if (!shell.empty()) {
            options.program = "/bin/sh";
            options.args = {"-c", shell, MORVA_ETH_BINARY};
            options.args.insert(options.args.end(), args.begin(), args.end());
        } else {
            options.program = MORVA_ETH_BINARY;
            options.args = args;
        }
        bridge_ = std::make_unique<testsupport::Process>(options);
    }
    std::uint16_t port() const { return static_cast<std::uint16_t>(std::stoi(wsp_)); }
};

}  // namespace ethe2e

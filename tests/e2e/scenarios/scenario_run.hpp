#pragma once
// morva-term-sim with a scenario, a bridge in front of it and an ECR on the bridge's
// WebSocket: the pieces of a process-level scenario test.

#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/ws_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace scenariotest {

using namespace std::chrono_literals;

// A shipped scenario by its name without ".json".
std::string shipped(const std::string& name);

// Starts the simulator with these arguments and waits for its ready line (empty when it
// ended first).
std::unique_ptr<testsupport::Process> startSim(std::vector<std::string> args,
                                               std::string& readyLine);
// The port at the end of a TCP ready line; 0 when there is none.
std::uint16_t portOf(const std::string& readyLine);

// Connects to the bridge's WebSocket, retrying while the server is still binding.
boost::system::error_code connectEcr(testsupport::WsClient& ecr, std::uint16_t port);

// Messages from the bridge until they hold `size` bytes, each followed by a 0x00 as it was
// on the terminal link: two terminal frames read at once reach the ECR as one message with
// a 0x00 inside, so only the joined bytes are certain. Stops early on an error.
std::string receiveFrames(testsupport::WsClient& ecr, std::size_t size,
                          std::chrono::milliseconds within = 10s);

// The exit status of a program that ends by itself within the time; -1 when it does not
// end in time or not through exit().
int exitCode(testsupport::Process& program, std::chrono::milliseconds within);

// An approval of `method` for an amount of 100, as the simulator writes it; the failure
// says what came instead.
::testing::AssertionResult isApproval(const std::string& method, const std::string& frame);

// Answers as the ECR receives them, each with the 0x00 it had on the terminal link.
std::string frame(const std::string& document);

extern const std::string insertCard;      // the status message of the scenarios
extern const std::string terminalInfo;    // the ordinary GetTerminalInfo answer
extern const std::string interruptFrame;  // what the ECR sends to interrupt

}  // namespace scenariotest

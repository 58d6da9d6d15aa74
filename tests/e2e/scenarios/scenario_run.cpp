/*
 * Starts the simulator and turns what it prints and what the bridge sends into values the scenario
 * tests can compare. Messages are handled in the form they have on the terminal link, with a 0x00
 * after each document: frame() adds it to expected texts and receiveFrames() puts it back on
 * received ones, so the two sides match byte for byte. A test starts with startSim(), takes the
 * TCP port from the ready line with portOf(), and connects the ECR once its bridge runs.
 */
#include "tests/e2e/scenarios/scenario_run.hpp"

namespace scenariotest {

// These constants are built at program start by calling frame(). Use them inside tests only: a
// namespace-scope object in another source file might be initialised before them and see them
// empty.
const std::string insertCard = frame(
    R"({"method":"ServiceMessage","step":0,"params":{"msgType":"statusMessage","statMsgCode":"1","statMsgDescription":"Insert card"},"error":false,"errorDescription":""})");
const std::string terminalInfo = frame(
    R"({"method":"GetTerminalInfo","step":0,"params":{"responseCode":"0000","version":"1.0.0"},"error":false,"errorDescription":""})");
// Sent by the ECR as a WebSocket message, so unlike the two above it carries no 0x00.
const std::string interruptFrame =
    R"({"method":"ServiceMessage","step":0,"params":{"msgType":"interrupt"}})";

std::string shipped(const std::string& name) {
    return std::string(MORVA_SCENARIO_DIR) + "/" + name + ".json";
}

std::string frame(const std::string& document) {
    // The 0x00 is added as a char; added as the string literal "\0" it would count as empty and
    // nothing would be appended.
    return document + '\0';
}

std::unique_ptr<testsupport::Process> startSim(std::vector<std::string> args,
                                               std::string& readyLine) {
    testsupport::ProcessOptions options;
    options.program = MORVA_TERM_SIM;
    options.args = std::move(args);
    auto sim = std::make_unique<testsupport::Process>(options);
    // The space after the name matches both "listening on" and "refusing on" lines.
    auto line = sim->waitForLine(testsupport::Stream::out, "morva-term-sim ", 10s);
    readyLine = line.value_or("");
    return sim;
}

std::uint16_t portOf(const std::string& readyLine) {
    auto colon = readyLine.rfind(':');
    if (colon == std::string::npos) {
        return 0;
    }
    return static_cast<std::uint16_t>(std::stoul(readyLine.substr(colon + 1)));
}

boost::system::error_code connectEcr(testsupport::WsClient& ecr, std::uint16_t port) {
    return testsupport::connectWithRetries(ecr, port);
}

int exitCode(testsupport::Process& program, std::chrono::milliseconds within) {
    auto status = program.waitExit(within);
    return status && status->exited ? status->code : -1;
}

::testing::AssertionResult isApproval(const std::string& method, const std::string& frame) {
    // The first 0x00 must also be the last byte, which rules out two approvals joined in one
    // message: they begin and end correctly, but have a 0x00 in the middle. An empty frame already
    // fails the first condition.
    bool ok = frame.rfind(R"({"method":")" + method + R"(","step":0,"params":{"amount":"100",)",
                          0) == 0 &&
              frame.find(R"("responseCode":"0000")") != std::string::npos &&
              frame.find('\0') == frame.size() - 1 &&
              frame.ends_with(std::string(R"(,"error":false,"errorDescription":""})") + '\0');
    if (ok) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "not one approval of " << method << ": " << frame;
}

std::string receiveFrames(testsupport::WsClient& ecr, std::size_t size,
                          std::chrono::milliseconds within) {
    std::string joined;
    // One deadline covers the whole call; a message that arrives only shortens the time left for
    // the next.
    auto deadline = std::chrono::steady_clock::now() + within;
    while (joined.size() < size) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) {
            break;
        }
        auto message = ecr.receive(left);
        if (message.ec) {
            break;
        }
        joined += message.data + '\0';
    }
    // After a timeout or an error this holds what came so far, so a failed comparison shows the
    // partial text.
    return joined;
}

}  // namespace scenariotest

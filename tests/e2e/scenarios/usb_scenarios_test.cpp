// morva-json-usb against the simulator's pseudo-terminal run with shipped scenarios.

#include "tests/e2e/scenarios/scenario_run.hpp"
#include "tests/support/fixed_port.hpp"
#include "tests/support/ptys.hpp"

#include <gtest/gtest.h>
#include <iostream>

namespace scenariotest {
namespace {

using testsupport::Stream;

// Runs the simulator on a pseudo-terminal with the serial bridge on top. Members are destroyed in
// reverse order: the ECR, the bridge, the simulator, and only then the two directories, so the
// port's directory outlives both programs that use it.
class UsbScenario : public ::testing::Test {
  protected:
    // A skip here keeps the test body from running, so the tests below needn't ask for
    // pseudo-terminals themselves.
    void SetUp() override {
        std::string why;
        if (!testsupport::pseudoTerminalsAvailable(why)) {
            GTEST_SKIP() << "no pseudo-terminals here: " << why;
        }
        // The bridge gets no port option in start() and serves on 3000, so this call has to come
        // before any bridge is started.
        std::cerr << testsupport::ownFixedTcpPort(3000) << "\n";
    }

    // The simulator on DIR/COM5 with the scenario, and the bridge told to use COM5.
    void start(const std::string& scenario) {
        std::string ready;
        sim_ =
            startSim({"--pty", (ports_ / "COM5").string(), "--scenario", shipped(scenario)}, ready);
        // The ready line of a pseudo-terminal names a path and no port, so its beginning is
        // checked instead of calling portOf().
        ASSERT_EQ(ready.rfind("morva-term-sim listening on ", 0), 0u) << ready << sim_->err();
        testsupport::ProcessOptions options;
        options.program = MORVA_JSON_USB;
        // The port number and the directory together name the link given to --pty above: 5 in
        // ports_ is ports_/COM5. Change one and the other must follow, or the bridge looks for a
        // port the simulator doesn't serve.
        options.args = {"-p", "5"};
        options.env = {{"MORVA_COM_DIR", ports_.path().string()}};
        options.workingDir = work_.path();
        bridge_ = std::make_unique<testsupport::Process>(options);
    }

    // Must follow start(). The simulator's stderr is added to the failure text because a bridge
    // that found no terminal may owe it to the simulator.
    void serve() {
        ASSERT_TRUE(bridge_->waitForLine(Stream::err, "Socket waiting connection on * : 3000", 20s))
            << bridge_->err() << sim_->err();
        auto ec = connectEcr(ecr_, 3000);
        ASSERT_FALSE(ec) << "the ECR could not connect: " << ec.message();
    }

    testsupport::TempDir ports_{"morva-scenario-ports"};
    testsupport::TempDir work_{"morva-scenario"};
    std::unique_ptr<testsupport::Process> sim_;
    std::unique_ptr<testsupport::Process> bridge_;
    testsupport::WsClient ecr_;
};

TEST_F(UsbScenario, DeclineReachesTheEcrOverTheSerialLink) {
    start("decline");
    serve();
    ASSERT_FALSE(ecr_.sendText(R"({"method":"Purchase","step":0,"params":{"amount":"100"}})"));
    const std::string declined = frame(
        R"({"method":"Purchase","step":0,"params":{"responseCode":"0051"},"error":true,"errorDescription":"insufficient funds"})");
    // The text equals the one expected over TCP: the serial link must not change a byte of the
    // answer.
    EXPECT_EQ(receiveFrames(ecr_, declined.size()), declined);
}

TEST_F(UsbScenario, AnswersInPiecesReachTheEcrWholeOverTheSerialLink) {
    start("answers-in-pieces");
    serve();
    ASSERT_FALSE(ecr_.sendText(R"({"method":"GetTerminalInfo","step":0})"));
    EXPECT_EQ(receiveFrames(ecr_, terminalInfo.size()), terminalInfo);
}

TEST_F(UsbScenario, ATerminalThatIgnoresPingDeviceIsNotFound) {
    start("ignores-ping");
    // The bridge is expected to end by itself, so serve() isn't called and the log is read after
    // the exit.
    EXPECT_EQ(exitCode(*bridge_, 20s), 1);
    const std::string log = bridge_->err();
    EXPECT_NE(log.find(" Timeout\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" Device not found\n"), std::string::npos) << log;
    // Shows that the ping did arrive over the serial link, so the "Device not found" above comes
    // from the missing answer and not from a port that couldn't be opened.
    EXPECT_NE(sim_->err().find("PingDevice call 1: as the scenario says"), std::string::npos)
        << sim_->err();
}

TEST_F(UsbScenario, AScenarioThatClosesTheConnectionIsRefusedOnAPseudoTerminal) {
    std::string ready;
    // Started directly and not through start(), which demands a ready line and would then launch a
    // bridge; here the simulator has to end before it serves anything.
    auto sim = startSim({"--pty", (ports_ / "COM5").string(), "--scenario",
                         shipped("closes-during-card-operation")},
                        ready);
    EXPECT_EQ(exitCode(*sim, 10s), 2);
    // The 11 is the line in the shipped scenario file that the message points to, so adding or
    // removing lines above it there breaks this check.
    EXPECT_EQ(sim->err(), "morva-term-sim: " + shipped("closes-during-card-operation") +
                              ":11: \"close\" works in TCP mode only\n");
}

}  // namespace
}  // namespace scenariotest

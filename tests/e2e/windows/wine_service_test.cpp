// morva-json-eth.exe as the service "Tarnel" under Wine's Service Control Manager:
// registered with sc create, started with net start, serving the page and "/echo" against
// the terminal simulator, keeping its log in %ProgramData%, stopped with net stop.

#include "tests/e2e/windows/expect_lines.hpp"
#include "tests/e2e/windows/term_sim.hpp"
#include "tests/e2e/windows/wine_session.hpp"
#include "tests/support/free_port.hpp"
#include "tests/support/http_get.hpp"
#include "tests/support/log_lines.hpp"
#include "tests/support/ws_client.hpp"

#include <gtest/gtest.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace winetest;

const std::string purchaseRequest =
    R"({"method":"Purchase","step":0,"params":{"amount":"250","merchantId":"3"}})";
const std::string purchaseFrame =
    R"({"method":"Purchase","step":0,"params":{"amount":"250","discount":"","facepay":"","merchantId":"3"}}\x00)";

std::string queryState() {
    return session()->run({"sc", "query", "Tarnel"}).out;
}

// Established TCP connections with `port` at one end, from /proc/net/tcp and tcp6 of this
// process's network namespace.
int establishedWith(std::uint16_t port) {
    int count = 0;
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            auto portOf = [](const std::string& address) {
                return static_cast<std::uint16_t>(
                    std::stoul(address.substr(address.rfind(':') + 1), nullptr, 16));
            };
            if (state == "01" && (portOf(local) == port || portOf(remote) == port)) {
                ++count;
            }
        }
    }
    return count;
}

TEST(WineService, RegisteredStartedServingAndStopped) {
    WINE_TEST_REQUIRE(ethExe());
    if (!icmpAvailable()) {
        GTEST_SKIP() << noIcmpReason;
    }
    auto sim = TermSim::tcp({"--card-delay-ms", "50"});
    const std::uint16_t wsp = testsupport::freeTcpPort();
    const std::string commandLine = windowsPath(ethExe()) + " -ip 127.0.0.1 -port " +
                                    std::to_string(sim->port()) + " -wsp " + std::to_string(wsp);

    auto created = session()->run({"sc", "create", "Tarnel", "binPath=", commandLine,
                                   "start=", "demand", "DisplayName=", "Tarnel"});
    ASSERT_EQ(created.code, 0) << created.out << created.err;
    auto described =
        session()->run({"sc", "description", "Tarnel", "Dravenko generic POS driver."});
    EXPECT_EQ(described.code, 0) << described.out << described.err;

    auto started = session()->run({"net", "start", "Tarnel"});
    ASSERT_EQ(started.code, 0) << started.out << started.err;
    EXPECT_NE(started.out.find("started successfully"), std::string::npos) << started.out;
    EXPECT_NE(queryState().find("RUNNING"), std::string::npos);

    // Detection and identification run after the manager has seen "running"; then the page.
    auto page = waitForPage(wsp, 60s);
    ASSERT_TRUE(page) << "no page on port " << wsp << "; terminal saw:\n" << sim->frames();
    EXPECT_NE(page->body.find("<html"), std::string::npos);
    auto frames = sim->waitForFrames(3, 5s);
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[0], "\\x00");
    EXPECT_EQ(frames[1], R"({"method":"PingDevice","step":0}\x00)");

    auto ecrClient = connectEcr(wsp, 10s);
    ASSERT_TRUE(ecrClient) << "no WebSocket upgrade on port " << wsp;
    testsupport::WsClient& ecr = *ecrClient;
    // Tracing on: a service's trace file lands in its working directory, the data folder.
    ASSERT_FALSE(
        ecr.sendText(R"({"method":"ServiceMessage","step":0,"params":{"msgType":"debug"}})"));
    auto debugReply = ecr.receive(20s);
    ASSERT_FALSE(debugReply.ec) << debugReply.ec.message();
    EXPECT_NE(debugReply.data.find("\"debugOn\""), std::string::npos) << debugReply.data;

    ASSERT_FALSE(ecr.sendText(purchaseRequest));
    auto answer = sim->answer("Purchase", 1, 20s);
    ASSERT_TRUE(answer) << sim->process().err();
    auto message = ecr.receive(20s);
    ASSERT_FALSE(message.ec) << message.ec.message();
    EXPECT_EQ(message.data, *answer);
    frames = sim->waitForFrames(4, 1s);
    ASSERT_GE(frames.size(), 4u);
    EXPECT_EQ(frames[3], purchaseFrame);
    EXPECT_GE(establishedWith(sim->port()), 1) << "no link connection to the terminal";
    // The trace records bytes in hex: {"method":"Purch...
    const fs::path trace = session()->prefix() / "drive_c/ProgramData/morva/trace.log";
    const std::string purchaseHex = "7b 22 6d 65 74 68 6f 64 22 3a 22 50 75 72 63 68";
    EXPECT_TRUE(
        eventually([&] { return fileText(trace).find(purchaseHex) != std::string::npos; }, 10s))
        << trace << ": " << fileText(trace);
    EXPECT_FALSE(fs::exists(session()->prefix() / "drive_c/windows/system32/trace.log"));

    auto stopped = session()->run({"net", "stop", "Tarnel"});
    EXPECT_EQ(stopped.code, 0) << stopped.out << stopped.err;
    EXPECT_NE(stopped.out.find("stopped successfully"), std::string::npos) << stopped.out;
    const std::string state = queryState();
    EXPECT_NE(state.find("STOPPED"), std::string::npos) << state;
    EXPECT_NE(state.find("WIN32_EXIT_CODE    : 0 "), std::string::npos) << state;
    // The link is gone and nothing serves the port any more.
    EXPECT_TRUE(eventually([&] { return establishedWith(sim->port()) == 0; }, 10s));
    EXPECT_TRUE(eventually([&] { return testsupport::httpGet(wsp, "/", 1s).ec.failed(); }, 10s));

    // The service's log: the same dated lines as a console run's standard error, whole,
    // between the service's start and stop lines.
    const fs::path logFile = session()->prefix() / "drive_c/ProgramData/morva/morva-json-eth.log";
    expectServiceLog(logFile, wsp);
    const std::vector<std::string> logged = linesOf(fileText(logFile));
    ASSERT_GE(logged.size(), 2u);
    EXPECT_TRUE(testsupport::isLogLine(
        logged.front(), "Service start: morva-json-eth version " MORVA_VERSION
                        " build 27012021, arguments: -ip 127.0.0.1 -port " +
                            std::to_string(sim->port()) + " -wsp " + std::to_string(wsp)))
        << logged.front();
    EXPECT_TRUE(eventually(
        [&] {
            return testsupport::isLogLine(linesOf(fileText(logFile)).back(),
                                          "Service stop: stop control");
        },
        10s))
        << fileText(logFile);

    auto deleted = session()->run({"sc", "delete", "Tarnel"});
    EXPECT_EQ(deleted.code, 0) << deleted.out << deleted.err;
}

// The field failure the log file is for: a service whose terminal refuses the connection ends
// by itself, and its last words are in the log, after what earlier runs wrote there.
TEST(WineService, ARefusingTerminalEndsTheServiceWithTheReasonAsTheLogsLastLine) {
    WINE_TEST_REQUIRE(ethExe());
    if (!icmpAvailable()) {
        GTEST_SKIP() << noIcmpReason;
    }
    // A port that nothing listens on: taken and let go again.
    const std::uint16_t refusing = testsupport::freeTcpPort();
    const fs::path logFile = session()->prefix() / "drive_c/ProgramData/morva/morva-json-eth.log";
    const std::string before = fileText(logFile);
    ASSERT_TRUE(eventually(
        [] {
            return session()->run({"sc", "query", "Tarnel"}).code != 0;
        },
        20s))
        << "an earlier Tarnel is still registered";
    auto created = session()->run(
        {"sc", "create", "Tarnel",
         "binPath=", windowsPath(ethExe()) + " -ip 127.0.0.1 -port " + std::to_string(refusing),
         "start=", "demand", "DisplayName=", "Tarnel"});
    ASSERT_EQ(created.code, 0) << created.out << created.err;
    auto started = session()->run({"net", "start", "Tarnel"});
    ASSERT_EQ(started.code, 0) << started.out << started.err;

    const std::string refused = "Device detection error: Connection refused";
    const std::string stopLine = "Service stop: terminal not found (exit code 11)";
    ASSERT_TRUE(eventually(
        [&] { return fileText(logFile).find(stopLine, before.size()) != std::string::npos; }, 30s))
        << fileText(logFile);
    const std::string after = fileText(logFile);
    EXPECT_EQ(after.compare(0, before.size(), before), 0) << "the earlier lines changed";
    const std::vector<std::string> added = linesOf(after.substr(before.size()));
    ASSERT_GE(added.size(), 3u);
    EXPECT_TRUE(
        testsupport::isLogLine(added.front(), "Service start: morva-json-eth version " MORVA_VERSION
                                              " build 27012021, arguments: -ip 127.0.0.1 -port " +
                                                  std::to_string(refusing)))
        << added.front();
    EXPECT_TRUE(testsupport::isLogLine(added[added.size() - 2], refused)) << after;
    EXPECT_TRUE(testsupport::isLogLine(added.back(), stopLine)) << added.back();
    // The manager was told before the process ended: stopped, with the code of the kind.
    const std::string state = queryState();
    EXPECT_NE(state.find("STOPPED"), std::string::npos) << state;
    EXPECT_NE(state.find("WIN32_EXIT_CODE    : 1066 "), std::string::npos) << state;
    EXPECT_NE(state.find("SERVICE_EXIT_CODE  : 11 "), std::string::npos) << state;

    auto deleted = session()->run({"sc", "delete", "Tarnel"});
    EXPECT_EQ(deleted.code, 0) << deleted.out << deleted.err;
}

}  // namespace

// The status listener of morva-json-eth.exe run as the service "Tarnel" under Wine: the
// service's command line carries -status and /healthz tells whether the terminal link is up.

#include "tests/e2e/windows/term_sim.hpp"
#include "tests/e2e/windows/wine_session.hpp"
#include "tests/support/free_port.hpp"
#include "tests/support/http_get.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace winetest;

TEST(WineStatus, ServiceWithStatusListenerAnswersHealthz) {
    WINE_TEST_REQUIRE(ethExe());
    // Checked before the service is created, so a skip leaves nothing behind in the shared prefix.
    if (!icmpAvailable()) {
        GTEST_SKIP() << noIcmpReason;
    }
    auto sim = TermSim::tcp({});
    const std::uint16_t wsp = testsupport::freeTcpPort();
    const std::uint16_t statusPort = testsupport::freeTcpPort();
    // sc takes the program and its options as one value, hence a single string here instead of a
    // list.
    const std::string commandLine = windowsPath(ethExe()) + " -ip 127.0.0.1 -port " +
                                    std::to_string(sim->port()) + " -wsp " + std::to_string(wsp) +
                                    " -status 127.0.0.1:" + std::to_string(statusPort);
    // sc wants each "name=" and its value as separate arguments, so the equals sign ends the word.
    auto created = session()->run({"sc", "create", "Tarnel", "binPath=", commandLine,
                                   "start=", "demand", "DisplayName=", "Tarnel"});
    ASSERT_EQ(created.code, 0) << created.out << created.err;
    auto started = session()->run({"net", "start", "Tarnel"});
    ASSERT_EQ(started.code, 0) << started.out << started.err;

    testsupport::HttpResponse health;
    // A started service does not yet mean an open listener or a terminal link, so both refused
    // connections and other statuses are retried. The last response is kept for the messages
    // below.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        health = testsupport::httpGet(statusPort, "/healthz", 2s);
        if (!health.ec && health.status == 200) {
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(health.status, 200) << health.body << "; terminal saw:\n" << sim->frames();
    EXPECT_EQ(health.body, "up\n");
    // Asked only after the health loop, so the listener has had its time to come up.
    const auto report = testsupport::httpGet(statusPort, "/status", 2s);
    EXPECT_NE(report.body.find("\"program\":\"morva-json-eth\""), std::string::npos) << report.body;

    // The prefix outlives this test, so the service is stopped and its name is given back.
    auto stopped = session()->run({"net", "stop", "Tarnel"});
    EXPECT_EQ(stopped.code, 0) << stopped.out << stopped.err;
    auto deleted = session()->run({"sc", "delete", "Tarnel"});
    EXPECT_EQ(deleted.code, 0) << deleted.out << deleted.err;
}

}  // namespace

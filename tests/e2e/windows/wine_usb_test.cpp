// morva-json-usb.exe under Wine, run in a console, with the prefix's COM5 linked to the
// terminal simulator's pseudo-terminal: discovery and a given port, the probe and
// identification frames, a Purchase both ways, Ctrl+C.

#include "tests/e2e/windows/expect_lines.hpp"
#include "tests/e2e/windows/term_sim.hpp"
#include "tests/e2e/windows/wine_session.hpp"
#include "tests/support/ws_client.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

namespace {

using namespace winetest;
using testsupport::Stream;

// The program is given no option for this port, so the tests have to find it free.
constexpr std::uint16_t usbWebSocketPort = 3000;

const std::string banner =
    "\nDravenko generic ECR USB/COM application\nfor JSON-based protocol build 27012021\n\n";
const std::string purchaseRequest =
    R"({"method":"Purchase","step":0,"params":{"amount":"990","facepay":"1"}})";
// The request leaves out discount and merchantId, and the frame must carry them as empty strings.
// In a raw literal \x00 is four plain characters, the way the simulator prints the closing zero
// byte.
const std::string purchaseFrame =
    R"({"method":"Purchase","step":0,"params":{"amount":"990","discount":"","facepay":"1","merchantId":""}}\x00)";

// The zeroed address means all local interfaces, so a listener on any one of them makes the bind
// fail. A socket that cannot be opened counts as a taken port.
bool portFree(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    const bool free =
        fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return free;
}

class WineUsb : public testing::Test {
  protected:
    void SetUp() override {
        // Comes first because it boots the session, which the links below need. A skip in SetUp
        // also skips the test body.
        WINE_TEST_REQUIRE(usbExe());
        // In a namespace of its own no other program can hold the port, so the probe is needed
        // only without one.
        if (!privateNetwork() && !portFree(usbWebSocketPort)) {
            GTEST_SKIP() << "port 3000 is taken and there is no network namespace (not root)";
        }
        dir_ = std::make_unique<testsupport::TempDir>("morva-wine-usb");
        sim_ = TermSim::pty(dir_->path() / "COM5", {"--card-delay-ms", "50"});
        // Only COM5 exists in the prefix: discovery must not touch this machine's ports.
        for (int n = 1; n <= 10; ++n) {
            // Removes the link itself, not the device behind it, and a missing one is no error.
            // This also clears the com5 of an earlier test, without which create_symlink would
            // throw.
            fs::remove(session()->dosDevice("com" + std::to_string(n)));
        }
        // The program opens COM5 through two links: the prefix's com5, then the simulator's path
        // in dir_, which leads to the pseudo-terminal.
        fs::create_symlink(dir_->path() / "COM5", session()->dosDevice("com5"));
    }

    // Waits for serving, checks the frames, sends one Purchase and its answer back, then
    // stops the program with Ctrl+C.
    void servePurchaseAndStop(testsupport::Process& bridge) {
        // A failed ASSERT leaves only this helper, so the calling test still goes on to its own
        // checks.
        auto waiting = bridge.waitForLine(Stream::err, "Socket waiting connection on", 60s);
        ASSERT_TRUE(waiting) << bridge.out() << bridge.err();
        EXPECT_TRUE(testsupport::isLogLine(*waiting, "Socket waiting connection on * : 3000"))
            << *waiting;
        EXPECT_TRUE(bridge.waitForLine(Stream::err, "Vendor: Morva,  model: SIM-1", 1s));
        EXPECT_TRUE(bridge.waitForLine(Stream::err, "COM port opened for listening data...", 5s));

        // Read before a client connects, so these three frames can come only from the program's
        // own start.
        auto frames = sim_->waitForFrames(3, 5s);
        ASSERT_GE(frames.size(), 3u) << sim_->frames();
        EXPECT_EQ(frames[0], "\\x00");
        EXPECT_EQ(frames[1], R"({"method":"PingDevice","step":0}\x00)");
        EXPECT_EQ(frames[2],
                  R"({"method":"ServiceMessage","step":0,"params":{"msgType":"identify"}}\x00)");

        auto ecrClient = connectEcr(usbWebSocketPort, 10s);
        ASSERT_TRUE(ecrClient) << "no WebSocket upgrade on port " << usbWebSocketPort;
        testsupport::WsClient& ecr = *ecrClient;
        ASSERT_FALSE(ecr.sendText(purchaseRequest));
        // The simulator hands back the answer it sent, so the comparison below shows that the text
        // reached the client unchanged, without a fixed copy of it here.
        auto answer = sim_->answer("Purchase", 1, 20s);
        ASSERT_TRUE(answer) << sim_->process().err() << bridge.err();
        // Frames are counted from the start, so the Purchase is the fourth, after the three above.
        frames = sim_->waitForFrames(4, 1s);
        ASSERT_GE(frames.size(), 4u);
        EXPECT_EQ(frames[3], purchaseFrame);
        auto message = ecr.receive(20s);
        ASSERT_FALSE(message.ec) << message.ec.message() << bridge.err();
        EXPECT_TRUE(message.text);
        EXPECT_EQ(message.data, *answer);

        bridge.signal(SIGINT);
        auto status = bridge.waitExit(20s);
        // Ctrl+C must lead to an ordinary exit with status 0; death by the signal itself fails
        // here.
        ASSERT_TRUE(status && status->exited)
            << (status ? "signal " + std::to_string(status->signal) : std::string("no exit"))
            << bridge.err();
        EXPECT_EQ(status->code, 0) << bridge.err();
        // The console text has bare line feeds, which the comparisons with banner rely on.
        EXPECT_EQ(bridge.out().find('\r'), std::string::npos);
    }

    std::unique_ptr<testsupport::TempDir> dir_;
    // Destroyed before dir_, being declared after it, so the simulator goes before the directory
    // that holds its link.
    std::unique_ptr<TermSim> sim_;
};

TEST_F(WineUsb, DiscoveryFindsTheTerminalOnCom5) {
    auto bridge = session()->start(usbExe(), {});
    servePurchaseAndStop(*bridge);
    const std::string out = bridge->out();
    EXPECT_EQ(out.substr(0, banner.size()), banner);
    // The Russian lines say that no command line parameters were given and that autodetection is
    // used.
    EXPECT_NE(out.find("Параметры командной строки не заданы.\nИспользую автоопределение.\n"
                       "\nOS Windows detected.\nPort found:  COM5\n"),
              std::string::npos)
        << out;
    // First and last position agree only for a single match; the check above has already ruled out
    // none at all.
    EXPECT_EQ(out.find("Port found:"), out.rfind("Port found:")) << "more than one port: " << out;
    EXPECT_NE(out.find("\nProbing port: COM5\n"), std::string::npos) << out;
    // The program has ended by now, so the line is either there or will not come.
    auto found = bridge->waitForLine(Stream::err, "Device found at port", 1s);
    ASSERT_TRUE(found) << bridge->err();
    EXPECT_TRUE(testsupport::isLogLine(*found, "Device found at port COM5")) << *found;
}

TEST_F(WineUsb, GivenPortIsProbedWithoutASearch) {
    auto bridge = session()->start(usbExe(), {"-p", "5"});
    servePurchaseAndStop(*bridge);
    const std::string out = bridge->out();
    EXPECT_EQ(out.substr(0, banner.size()), banner);
    EXPECT_NE(out.find("\nProbing port: COM5\n"), std::string::npos) << out;
    // Without a search neither the console nor the log may speak of a port that was found.
    EXPECT_EQ(out.find("Port found:"), std::string::npos) << out;
    EXPECT_EQ(bridge->err().find("Device found at port"), std::string::npos);
}

// A given port that is not in the prefix: the console names the Windows device tried, with
// the same error text as the log's "port.Open:" line, once, and nothing else changes.
TEST_F(WineUsb, AGivenPortThatCannotBeOpenedNamesTheDeviceTried) {
    // SetUp removed com7 and linked only com5, so this port cannot be opened.
    auto bridge = session()->start(usbExe(), {"-p", "7"});
    auto status = bridge->waitExit(60s);
    ASSERT_TRUE(status && status->exited) << bridge->err();
    EXPECT_EQ(status->code, 1);
    auto open = bridge->waitForLine(Stream::err, "port.Open: ", 1s);
    ASSERT_TRUE(open) << bridge->err();
    // 11 is the length of "port.Open: ", so the system's error text remains.
    const std::string error = open->substr(open->find("port.Open: ") + 11);
    EXPECT_FALSE(error.empty());
    const std::string out = bridge->out();
    // Comparing the whole output proves that the device line comes once and that nothing follows
    // it. Unescaped, the device reads \\.\COM7.
    EXPECT_EQ(out, banner + "\nProbing port: COM7\nPort COM7 (\\\\.\\COM7): " + error + "\n");
    EXPECT_TRUE(bridge->waitForLine(Stream::err, "Device not found", 1s)) << bridge->err();
}

}  // namespace

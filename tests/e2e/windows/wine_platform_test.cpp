// The Windows platform layer under Wine, through morva-win-check: the serial port against a
// pseudo-terminal pair, the ICMP echo, the service's log file, and the service host in a
// console and under the Service Control Manager.

#include "tests/e2e/windows/wine_session.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace winetest;
using testsupport::Process;
using testsupport::Stream;

// "key: value" lines.
std::map<std::string, std::string> fields(const std::string& out) {
    std::map<std::string, std::string> result;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        auto colon = line.find(": ");
        if (colon != std::string::npos) {
            result[line.substr(0, colon)] = line.substr(colon + 2);
        }
    }
    return result;
}

long number(const std::string& text, const std::string& key) {
    auto at = text.find(key + "=");
    return at == std::string::npos ? -1 : std::stol(text.substr(at + key.size() + 1));
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool waitForText(const fs::path& path, const std::string& needle,
                 std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fileText(path).find(needle) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// ICMP --------------------------------------------------------------------------------------

TEST(WineIcmpEcho, LoopbackAnswersAndAnEmptyHostCannotBePrepared) {
    WINE_TEST_REQUIRE(checkExe());
    if (!icmpAvailable()) {
        GTEST_SKIP() << noIcmpReason;
    }
    auto answered = session()->run({checkExe().string(), "icmp", "127.0.0.1", "2000"});
    ASSERT_EQ(answered.code, 0) << answered.out << answered.err;
    auto f = fields(answered.out);
    EXPECT_EQ(f["prepare"], "ok");
    EXPECT_EQ(f["sent"], "1");
    EXPECT_EQ(f["answered"], "1");

    auto unresolved = session()->run({checkExe().string(), "icmp", "", "2000"});
    ASSERT_EQ(unresolved.code, 0) << unresolved.out << unresolved.err;
    f = fields(unresolved.out);
    EXPECT_NE(f["prepare"], "ok");
    EXPECT_FALSE(f["prepare"].empty());
    EXPECT_EQ(f["sent"], "0");
    EXPECT_EQ(f["answered"], "0");
}

TEST(WineIcmpEcho, UnansweredEchoEndsAtItsTimeLimitAndLeavesTheIoThreadFree) {
    WINE_TEST_REQUIRE(checkExe());
    if (!icmpAvailable()) {
        GTEST_SKIP() << noIcmpReason;
    }
    if (!privateNetwork()) {
        GTEST_SKIP() << "needs root for a network namespace with a route into nowhere";
    }
    // Packets to 10.77.0.0/16 go out on loopback and nobody takes them.
    if (std::system("ip route replace 10.77.0.0/16 dev lo >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs the ip command (iproute2)";
    }
    auto r = session()->run({checkExe().string(), "icmp", "10.77.0.1", "2000"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    auto f = fields(r.out);
    EXPECT_EQ(f["prepare"], "ok");
    EXPECT_EQ(f["sent"], "1");
    EXPECT_EQ(f["answered"], "0");
    const long ms = std::stol(f["ms"]);
    EXPECT_GE(ms, 1900);
    EXPECT_LT(ms, 6000);
    // A 100 ms ticker on the same io_context kept running during the 2 s.
    EXPECT_GE(std::stol(f["ticks"]), 10) << r.out;

    auto shorter = session()->run({checkExe().string(), "icmp", "10.77.0.1", "500"});
    f = fields(shorter.out);
    EXPECT_EQ(f["answered"], "0");
    EXPECT_LT(std::stol(f["ms"]), 1900) << "the time limit was not the one given";
}

// Echoes at once on one client, one ICMP handle and one worker: every one answered.
TEST(WineIcmpEcho, ManyEchoesOnOneClientAreAllAnswered) {
    WINE_TEST_REQUIRE(checkExe());
    if (!icmpAvailable()) {
        GTEST_SKIP() << noIcmpReason;
    }
    auto r = session()->run({checkExe().string(), "icmp-client", "127.0.0.1", "20", "2000"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    auto f = fields(r.out);
    EXPECT_EQ(f["sent"], "20");
    EXPECT_EQ(f["answered"], "20");
}

// Unanswered echoes waiting together each end at their own limit, not one after the other;
// closing the client ends them at once.
TEST(WineIcmpEcho, WaitingEchoesEndAtTheirLimitOrWhenTheClientCloses) {
    WINE_TEST_REQUIRE(checkExe());
    if (!icmpAvailable()) {
        GTEST_SKIP() << noIcmpReason;
    }
    if (!privateNetwork()) {
        GTEST_SKIP() << "needs root for a network namespace with a route into nowhere";
    }
    if (std::system("ip route replace 10.77.0.0/16 dev lo >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs the ip command (iproute2)";
    }
    auto limited = session()->run({checkExe().string(), "icmp-client", "10.77.0.1", "3", "1000"});
    ASSERT_EQ(limited.code, 0) << limited.out << limited.err;
    auto f = fields(limited.out);
    EXPECT_EQ(f["answered"], "0");
    EXPECT_LT(std::stol(f["ms"]), 2500) << "the echoes waited one after the other";

    auto closed =
        session()->run({checkExe().string(), "icmp-client", "10.77.0.1", "3", "20000", "close"});
    ASSERT_EQ(closed.code, 0) << closed.out << closed.err;
    f = fields(closed.out);
    EXPECT_EQ(f["answered"], "0");
    EXPECT_LT(std::stol(f["ms"]), 5000) << "closing did not end the waiting echoes";
}

// Serial port -------------------------------------------------------------------------------

// A pseudo-terminal pair by socat; the prefix's COM5 is one end, the test holds the other.
class WineSerial : public testing::Test {
  protected:
    void SetUp() override {
        WINE_TEST_REQUIRE(checkExe());
        if (std::system("command -v socat >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "socat is not installed (make deps)";
        }
        dir_ = std::make_unique<testsupport::TempDir>("morva-wine-serial");
        portEnd_ = dir_->path() / "port";
        ourEnd_ = dir_->path() / "terminal";
        socat_ = std::make_unique<Process>(
            testsupport::ProcessOptions{"socat",
                                        {"-d", "-d", "pty,raw,echo=0,link=" + portEnd_.string(),
                                         "pty,raw,echo=0,link=" + ourEnd_.string()},
                                        {},
                                        {}});
        ASSERT_TRUE(waitForPath(portEnd_, 5s) && waitForPath(ourEnd_, 5s)) << socat_->err();
        fs::remove(session()->dosDevice("com5"));
        fs::create_symlink(portEnd_, session()->dosDevice("com5"));
        fd_ = ::open(ourEnd_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    void send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
    }
    // Exactly count bytes at most: what follows belongs to the next receive (the check writes
    // its blocks right after the echo, and on a busy machine they are already there).
    std::string receive(std::size_t count, std::chrono::milliseconds timeout = 10s) {
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        char buffer[4096];
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - got.size()));
                if (n > 0) {
                    got.append(buffer, static_cast<std::size_t>(n));
                }
            }
        }
        return got;
    }

    std::unique_ptr<testsupport::TempDir> dir_;
    fs::path portEnd_;
    fs::path ourEnd_;
    std::unique_ptr<Process> socat_;
    int fd_ = -1;
};

TEST_F(WineSerial, LineSettingsQuietReadsEveryByteValueAndWholeConcurrentWrites) {
    auto check = session()->start(checkExe(), {"serial", "COM5", "256"});
    ASSERT_TRUE(check->waitFor(Stream::out, "ready\n", 20s)) << check->out() << check->err();

    // What Wine made of the line settings, on the device itself.
    testsupport::Process stty({"stty", {"-F", portEnd_.string(), "-a"}, {}, {}});
    ASSERT_TRUE(stty.waitExit(5s));
    std::istringstream words(stty.out());
    std::vector<std::string> settings;
    for (std::string word; words >> word;) {
        settings.push_back(word);
    }
    for (const char* expected :
         {"115200", "cs8", "-cstopb", "-parenb", "-crtscts", "-ixon", "-ixoff"}) {
        EXPECT_NE(std::find(settings.begin(), settings.end(), expected), settings.end())
            << expected << " in " << stty.out();
    }

    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    send(all);
    EXPECT_EQ(receive(256), all);

    // The two 3000-byte blocks, one after the other, in either order.
    const std::string blocks = receive(6000);
    const std::string a(3000, 'A');
    const std::string b(3000, 'B');
    EXPECT_TRUE(blocks == a + b || blocks == b + a) << "the writes were mixed";

    auto status = check->waitExit(10s);
    ASSERT_TRUE(status && status->exited) << check->out();
    EXPECT_EQ(status->code, 0) << check->out();
    const std::string out = check->out();
    auto f = fields(out);
    EXPECT_EQ(f["open"], "ok");
    // A silent line: no bytes and no error after about 1 ms per requested byte plus 1 ms.
    const std::string quiet10 = f["quiet 10"];
    const std::string quiet1024 = f["quiet 1024"];
    EXPECT_EQ(quiet10.rfind("n=0 ec=ok", 0), 0u) << quiet10;
    EXPECT_EQ(quiet1024.rfind("n=0 ec=ok", 0), 0u) << quiet1024;
    EXPECT_LT(number(quiet10, "ms"), 500) << quiet10;
    EXPECT_GE(number(quiet1024, "ms"), 900) << quiet1024;
    EXPECT_LT(number(quiet1024, "ms"), 5000) << quiet1024;
    EXPECT_EQ(f["echoed"].rfind("256 in ", 0), 0u) << f["echoed"];
    EXPECT_EQ(f["write A"], "ok");
    EXPECT_EQ(f["write B"], "ok");
    EXPECT_EQ(f["close"], "ok");
    EXPECT_EQ(f["open after close"], "no");
}

TEST_F(WineSerial, NameInTheDeviceNamespaceIsTakenAsItIs) {
    auto check = session()->start(checkExe(), {"serial", "\\\\.\\COM5", "1"});
    ASSERT_TRUE(check->waitFor(Stream::out, "ready\n", 20s)) << check->out() << check->err();
    send("x");
    EXPECT_EQ(receive(1), "x");
    auto status = check->waitExit(10s);
    ASSERT_TRUE(status && status->exited);
    EXPECT_EQ(status->code, 0) << check->out();
}

TEST_F(WineSerial, PortThatDoesNotExistDoesNotOpen) {
    auto r = session()->run({checkExe().string(), "serial", "COM9", "1"});
    EXPECT_EQ(r.code, 2) << r.out;
    auto f = fields(r.out);
    ASSERT_EQ(f.count("open"), 1u) << r.out;
    EXPECT_NE(f["open"], "ok");
}

// Service host ------------------------------------------------------------------------------

bool isTimeOfDay(const std::string& text) {
    return text.size() == 8 && std::isdigit(text[0]) && std::isdigit(text[1]) && text[2] == ':' &&
           std::isdigit(text[3]) && std::isdigit(text[4]) && text[5] == ':' &&
           std::isdigit(text[6]) && std::isdigit(text[7]);
}

// The service's log file on Windows' file semantics: generations renamed as on POSIX, and a
// current file that a reader holds without sharing deletion stays in place and takes every
// line.
TEST(WineRotatingLog, GenerationsMoveUpAndAHeldFileKeepsTakingLines) {
    WINE_TEST_REQUIRE(checkExe());
    const fs::path dir = session()->scratch() / "rotate";
    fs::create_directories(dir);
    auto r = session()->run({checkExe().string(), "rotate", windowsPath(dir)});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "open: ok\nreader: ok\ndone: ok\n");
    auto lines = [](int first, int last) {
        std::string text;
        for (int n = first; n <= last; ++n) {
            char line[64];
            std::snprintf(line, sizeof line, "2021/01/27 14:05:09 Line %06d\n", n);
            text += line;
        }
        return text;
    };
    // Lines 1 to 10 rotated freely: {10}, {7 8 9}, {4 5 6}. Line 13 found the current file
    // held: the oldest went, {7 8 9} moved up, and the current file kept everything.
    EXPECT_EQ(fileText(dir / "bridge.log"), lines(10, 14));
    EXPECT_FALSE(fs::exists(dir / "bridge.1.log"));
    EXPECT_EQ(fileText(dir / "bridge.2.log"), lines(7, 9));
    EXPECT_FALSE(fs::exists(dir / "bridge.3.log"));
}

TEST(WineServiceHost, InteractiveRunEndsOnCtrlCAndTheLoggerWritesToStandardError) {
    WINE_TEST_REQUIRE(checkExe());
    const fs::path log = session()->scratch() / "interactive.log";
    auto check = session()->start(checkExe(), {"service", windowsPath(log)});
    ASSERT_TRUE(check->waitFor(Stream::out, "task ran\n", 20s)) << check->out() << check->err();
    // Wine turns SIGINT into the console's Ctrl+C event.
    check->signal(SIGINT);
    auto status = check->waitExit(20s);
    ASSERT_TRUE(status && status->exited) << check->out();
    EXPECT_EQ(status->code, 0);
    // A console run keeps the working directory it was started in.
    EXPECT_EQ(check->out(),
              "logger: ok\nStart\nworking directory: " + windowsPath(session()->scratch().path()) +
                  "\ntask ran\nStop\nrun: ok\nstop reason: console interrupt\n"
                  "report: ok\n");
    // "E: ", the time of day, the text; one line feed and no carriage return.
    const std::string err = check->err();
    ASSERT_EQ(err.rfind("E: ", 0), 0u) << err;
    EXPECT_TRUE(isTimeOfDay(err.substr(3, 8))) << err;
    EXPECT_EQ(err.substr(11), " run ended: ok\n");
}

// The service "Tarnel" registered for morva-win-check; removed again at the end.
class ServiceRegistration {
  public:
    ServiceRegistration(const std::string& commandLine) {
        created_ = session()->run({"sc", "create", "Tarnel", "binPath=", commandLine,
                                   "start=", "demand", "DisplayName=", "Tarnel"});
    }
    ~ServiceRegistration() {
        session()->run({"net", "stop", "Tarnel"});
        session()->run({"sc", "delete", "Tarnel"});
    }
    const RunResult& created() const { return created_; }

  private:
    RunResult created_;
};

std::string queryState() {
    return session()->run({"sc", "query", "Tarnel"}).out;
}

TEST(WineServiceHost, UnderTheServiceManagerStartRunningInterrogateStop) {
    WINE_TEST_REQUIRE(checkExe());
    const fs::path log = session()->scratch() / "service.log";
    ServiceRegistration service(windowsPath(checkExe()) + " service " + windowsPath(log));
    ASSERT_EQ(service.created().code, 0) << service.created().out << service.created().err;
    auto described =
        session()->run({"sc", "description", "Tarnel", "Dravenko generic POS driver."});
    EXPECT_EQ(described.code, 0) << described.out;

    auto started = session()->run({"net", "start", "Tarnel"});
    EXPECT_EQ(started.code, 0) << started.out << started.err;
    ASSERT_TRUE(waitForText(log, "task ran\n", 20s)) << fileText(log);
    EXPECT_NE(queryState().find("RUNNING"), std::string::npos);
    // Interrogation is answered with the running state, stop and shutdown accepted.
    auto asked = session()->run({checkExe().string(), "interrogate", "Tarnel"});
    EXPECT_EQ(asked.out, "state: 4\naccepted: 5\n");

    auto stopped = session()->run({"net", "stop", "Tarnel"});
    EXPECT_EQ(stopped.code, 0) << stopped.out << stopped.err;
    EXPECT_NE(stopped.out.find("stopped successfully"), std::string::npos) << stopped.out;
    ASSERT_TRUE(waitForText(log, "report: ok\n", 20s)) << fileText(log);
    // A service works in its data folder, not in the system folder the manager gives it.
    EXPECT_EQ(fileText(log),
              "logger: ok\nStart\nworking directory: C:\\ProgramData\\morva\ntask ran\nStop\n"
              "run: ok\nstop reason: stop control\nreport: ok\n");
    const std::string state = queryState();
    EXPECT_NE(state.find("STOPPED"), std::string::npos) << state;
    EXPECT_NE(state.find("WIN32_EXIT_CODE    : 0 "), std::string::npos) << state;
}

TEST(WineServiceHost, FailedStartIsReportedAsServiceSpecificExitCodeOne) {
    WINE_TEST_REQUIRE(checkExe());
    const fs::path log = session()->scratch() / "failed.log";
    ServiceRegistration service(windowsPath(checkExe()) + " service " + windowsPath(log) +
                                " fail-start");
    ASSERT_EQ(service.created().code, 0) << service.created().out;
    session()->run({"net", "start", "Tarnel"});
    ASSERT_TRUE(waitForText(log, "report: ", 20s)) << fileText(log);
    const std::string journal = fileText(log);
    // Start failed: no Stop, and run returned Start's error.
    EXPECT_EQ(journal.find("Stop"), std::string::npos) << journal;
    EXPECT_NE(journal.find("Start\nworking directory: C:\\ProgramData\\morva\nrun: "),
              std::string::npos)
        << journal;
    EXPECT_EQ(journal.find("run: ok"), std::string::npos) << journal;
    std::string state;
    for (int i = 0; i < 100 && state.find("STOPPED") == std::string::npos; ++i) {
        std::this_thread::sleep_for(50ms);
        state = queryState();
    }
    EXPECT_NE(state.find("STOPPED"), std::string::npos) << state;
    EXPECT_NE(state.find("WIN32_EXIT_CODE    : 1066 "), std::string::npos) << state;
    EXPECT_NE(state.find("SERVICE_EXIT_CODE  : 1 "), std::string::npos) << state;
}

}  // namespace

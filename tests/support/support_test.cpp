/*
 * Exercises the test helpers against real processes, files and sockets: running and stopping
 * programs, temporary directories, TCP and HTTP clients, and the choosing and claiming of ports.
 * The process tests run small shell scripts and wait for a line of output before they act, so that
 * their steps follow the program's progress. The port tests bring in forked children and a Python
 * program, because a claim has to be seen from another process and has to end with its owner.
 */
#include "tests/support/free_port.hpp"
#include "tests/support/http_get.hpp"
#include "tests/support/process.hpp"
#include "tests/support/tcp_client.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/ws_client.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <csignal>
#include <fstream>
#include <set>
#include <thread>

namespace {

using namespace testsupport;
using namespace std::chrono_literals;

// The two empty fields leave the environment and the working directory as the test's own.
ProcessOptions shell(std::string script) {
    return {"/bin/sh", {"-c", std::move(script)}, {}, {}};
}

TEST(ProcessTest, CapturesBothStreamsAndTheExitCode) {
    Process p(shell("printf 'one\\ntwo\\n'; printf 'err line\\n' >&2; exit 3"));
    auto status = p.waitExit(5s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 3);
    // waitExit returns a status only after both pipes have closed, so the texts are complete here.
    EXPECT_EQ(p.out(), "one\ntwo\n");
    EXPECT_EQ(p.err(), "err line\n");
}

TEST(ProcessTest, WaitsForTextWhileTheProgramRunsAndSignalsIt) {
    // "ready" is printed after the trap is set, so the signal cannot arrive before its handler. A
    // shell runs a trap only once the current foreground command ends, which is why the loop
    // sleeps in short steps.
    Process p(shell("trap 'echo got TERM; exit 7' TERM; echo ready; while :; do sleep 0.05; done"));
    auto end = p.waitFor(Stream::out, "ready\n", 5s);
    ASSERT_TRUE(end);
    // The offset just past "ready\n" leaves out the older text; nothing has been signalled yet, so
    // this wait has to time out.
    EXPECT_FALSE(p.waitFor(Stream::out, "got", 50ms, *end));
    EXPECT_FALSE(p.waitExit(20ms));
    p.signal(SIGTERM);
    auto line = p.waitForLine(Stream::out, "got", 5s, *end);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "got TERM");
    auto status = p.waitExit(5s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 7);
}

TEST(ProcessTest, RunsWithEnvironmentAdditionsInTheGivenDirectoryWithoutTerminal) {
    TempDir dir;
    // One line for each property: the added and the replaced variable, the directory, then two
    // checks that stdin is no terminal.
    ProcessOptions options = shell("echo \"$MORVA_X $HOME\"; pwd; tty; [ -t 0 ] || echo no-tty");
    options.env = {{"MORVA_X", "forty two"}, {"HOME", "/nowhere"}};
    options.workingDir = dir.path();
    Process p(options);
    ASSERT_TRUE(p.waitExit(5s));
    // pwd can print the path with its symlinks resolved, so the expected one is resolved too.
    auto real = std::filesystem::canonical(dir.path()).string();
    EXPECT_EQ(p.out(), "forty two /nowhere\n" + real + "\nnot a tty\nno-tty\n");
}

// Dead (or a zombie waiting for whoever adopted it).
bool gone(const std::string& pid) {
    // A process that is gone has no stat file; the text is then empty and the search below finds
    // nothing, which counts as gone.
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself hold spaces or a ')', so the last one
    // is sought. The state letter is two characters on: in "123 (sleep) S 1" that is "S".
    auto close = text.rfind(')');
    return close == std::string::npos || text.substr(close + 2, 1) == "Z";
}

TEST(ProcessTest, KillsTheProgramAndWhatItStartedAtTheEnd) {
    std::string child;
    {
        // The shell starts a second process, prints its pid and stays in wait, so both are alive
        // when the block ends and the destructor runs.
        Process p(shell("sleep 30 & echo \"started $!\"; wait"));
        auto line = p.waitForLine(Stream::out, "started", 5s);
        ASSERT_TRUE(line);
        // "started " is 8 characters long: "started 4711" leaves "4711".
        child = line->substr(8);
        EXPECT_FALSE(gone(child));
    }
    // The sleep is the shell's child and not the test's, so waitpid cannot be used on it; its
    // state is polled instead.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!gone(child) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(gone(child));
}

TEST(ProcessTest, ReportsAProgramThatCannotStart) {
    EXPECT_THROW(Process({"/nonexistent/program", {}, {}, {}}), std::runtime_error);
}

TEST(ProcessTest, ReportsDeathBySignal) {
    // $$ is the shell's own pid, so the program ends by the signal and has no exit code.
    Process p(shell("kill -KILL $$"));
    auto status = p.waitExit(5s);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->exited);
    EXPECT_EQ(status->signal, SIGKILL);
}

TEST(TempDirTest, CreatesAndRemovesAFreshDirectory) {
    std::filesystem::path kept;
    {
        TempDir a;
        TempDir b;
        EXPECT_NE(a.path(), b.path());
        EXPECT_TRUE(std::filesystem::is_directory(a.path()));
        // The length is given because the text holds a zero byte; without it the string would end
        // after "x".
        a.write("f.txt", std::string("x\0y", 3));
        EXPECT_EQ(a.read("f.txt"), std::string("x\0y", 3));
        EXPECT_EQ(a.read("missing"), "");
        kept = a.path();
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(NetTest, FreePortCanBeBoundAndTcpReadsKeepWaitingAfterATimeout) {
    namespace asio = boost::asio;
    auto port = freeTcpPort();
    EXPECT_GT(port, 0);
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), port});
    TcpClient client;
    ASSERT_FALSE(client.connect(port));
    auto server = acceptor.accept();
    // The server has sent nothing yet. The read started here stays pending in the client, and
    // readUntil below must receive "hello" through it.
    EXPECT_EQ(client.readMore(30ms), asio::error::timed_out);
    asio::write(server, asio::buffer(std::string("hello")));
    std::size_t end = 0;
    ASSERT_FALSE(client.readUntil("llo", end, 5s));
    // The needle starts at offset 2 and is 3 long, so its end is 5.
    EXPECT_EQ(end, 5u);
    ASSERT_FALSE(client.write("ping"));
    char got[4];
    asio::read(server, asio::buffer(got));
    EXPECT_EQ(std::string(got, 4), "ping");
    server.close();
    EXPECT_FALSE(client.readToEnd(5s));
    EXPECT_TRUE(client.closed());
}

TEST(FreePortTest, TheTestRangesLeaveOutTheEphemeralRange) {
    struct Case {
        std::string range;  // the text of the range file; "-": no file
        std::optional<PortRange> ephemeral;
        std::vector<std::pair<int, int>> ranges;
    };
    // The expected ranges are 20000 to 65535 less the ephemeral range: 32768 to 60999 leaves a
    // part on each side, 10000 to 30000 only the upper one. When nothing would be left, as with
    // 1024 to 65535, the whole span is expected. A file that is missing, empty, reversed or beyond
    // 65535 gives no ephemeral range, and then 20000 to 32767 is expected.
    const std::vector<Case> cases = {
        {"32768\t60999\n", PortRange{32768, 60999}, {{20000, 32767}, {61000, 65535}}},
        {"49152 65535", PortRange{49152, 65535}, {{20000, 49151}}},
        {"10000 30000", PortRange{10000, 30000}, {{30001, 65535}}},
        {"1024 65535", PortRange{1024, 65535}, {{20000, 65535}}},
        {"-", std::nullopt, {{20000, 32767}}},
        {"", std::nullopt, {{20000, 32767}}},
        {"60999 32768", std::nullopt, {{20000, 32767}}},
        {"32768 70000", std::nullopt, {{20000, 32767}}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        if (c.range != "-") {
            dir.write("range", c.range);
        }
        const auto file = (dir.path() / (c.range == "-" ? "missing" : "range")).string();
        const auto ephemeral = ephemeralPorts(file);
        ASSERT_EQ(ephemeral.has_value(), c.ephemeral.has_value());
        if (ephemeral) {
            EXPECT_EQ(ephemeral->first, c.ephemeral->first);
            EXPECT_EQ(ephemeral->last, c.ephemeral->last);
        }
        std::vector<std::pair<int, int>> ranges;
        for (const auto& range : testPortRanges(ephemeral)) {
            ranges.emplace_back(range.first, range.last);
        }
        EXPECT_EQ(ranges, c.ranges);
    }
}

TEST(FreePortTest, PicksDifferentBindablePortsOutsideTheEphemeralRange) {
    const auto ephemeral = ephemeralPorts();
    const auto ranges = testPortRanges(ephemeral);
    std::set<std::uint16_t> picked;
    for (int i = 0; i < 50; ++i) {
        const auto port = freeTcpPort();
        EXPECT_TRUE(picked.insert(port).second) << port << " picked twice";
        if (ephemeral) {
            EXPECT_FALSE(ephemeral->contains(port)) << port;
        }
        EXPECT_TRUE(std::any_of(ranges.begin(), ranges.end(), [&](const PortRange& r) {
            return r.contains(port);
        })) << port;
        // Free now on every address, and already claimed by this process.
        namespace asio = boost::asio;
        asio::io_context io;
        // Opened by protocol only: the constructor that takes an endpoint would also set
        // SO_REUSEADDR and so make the bind below less strict.
        asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::v4());
        boost::system::error_code ec;
        acceptor.bind({asio::ip::address_v4::any(), port}, ec);
        EXPECT_FALSE(ec) << port << ": " << ec.message();
        EXPECT_FALSE(claimTcpPort(port)) << port;
    }
}

// The claim of another test process, whatever its language: fcntl locks belong to a process,
// so the other one has to be a process of its own.
TEST(FreePortTest, APortAnotherProcessClaimedIsNotHandedOutUntilItEnds) {
    // toParent carries the port number; toChild carries no data, and closing its write end tells
    // the child to finish.
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child closes its own copy of toChild's write end, or its read would never see the end of
    // the stream. It leaves through _exit, so the test framework's cleanup and copied output
    // buffers do not run twice.
    if (child == 0) {
        ::close(toParent[0]);
        ::close(toChild[1]);
        const std::uint16_t port = freeTcpPort();
        char stay;
        // Blocks here, holding the claim, until the parent closes its end; read then returns 0,
        // which is not an error.
        if (::write(toParent[1], &port, sizeof port) != sizeof port ||
            ::read(toChild[0], &stay, 1) < 0) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    std::uint16_t port = 0;
    ASSERT_EQ(::read(toParent[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    EXPECT_FALSE(claimTcpPort(port)) << "the child holds " << port;
    ::close(toChild[1]);
    int status = 0;
    // The child has to be reaped before the next claim, since its lock goes only when the process
    // ends.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // This claim stays with the test process, and the Python part below relies on it being held.
    EXPECT_TRUE(claimTcpPort(port)) << "the child's claim on " << port << " outlived it";
    ::close(toParent[0]);

    // The Python tests claim in the same lock file at the same offsets, both ways.
    if (::access("/usr/bin/python3", X_OK) != 0) {
        GTEST_SKIP() << "no /usr/bin/python3 for the Python side";
    }
    // Prints whether it could claim the port held here, then a port it has claimed itself, and
    // pauses so that its claim lasts. The flush on the second print sends both lines.
    const std::string script =
        "import sys; sys.path.insert(0, sys.argv[1]); import ports; "
        "print(ports.claim_port(int(sys.argv[2]))); "
        "print(ports.free_port(), flush=True); import signal; signal.pause()";
    Process python(
        {"/usr/bin/python3", {"-c", script, MORVA_TEST_SUPPORT_DIR, std::to_string(port)}, {}, {}});
    // An empty needle matches any text, so this returns the first whole line.
    auto line = python.waitForLine(Stream::out, "", 10s);
    ASSERT_TRUE(line) << python.err();
    EXPECT_EQ(*line, "False") << "Python took " << port << ", which this process holds";
    // One more for the line feed that waitForLine leaves out: "False" is 5 long, so the second
    // line starts at 6.
    auto mark = line->size() + 1;
    auto held = python.waitForLine(Stream::out, "", 10s, mark);
    ASSERT_TRUE(held) << python.err();
    const auto theirs = static_cast<std::uint16_t>(std::stoi(*held));
    EXPECT_FALSE(claimTcpPort(theirs)) << "Python holds " << theirs;
    // kill also reaps, so the process and its lock are gone before the claim below.
    python.kill();
    EXPECT_TRUE(claimTcpPort(theirs)) << "Python's claim on " << theirs << " outlived it";
}

// A child's claim on `port`: 0 when it got it, 1 when another process holds it.
int claimInChild(std::uint16_t port) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(claimTcpPort(port) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // -1 for a child ended by a signal, which matches neither result the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FreePortTest, AHeldFixedPortIsKeptFromOtherProcessesAndNeverHandedOut) {
    // Below the ports freeTcpPort hands out, and no program's fixed port: no other test
    // process claims it.
    const std::uint16_t port = 19999;
    // The child's claim ends with the child, so the port is free again for holdTcpPort.
    ASSERT_EQ(claimInChild(port), 0) << "another test process holds " << port;
    holdTcpPort(port);
    EXPECT_EQ(claimInChild(port), 1);
    EXPECT_FALSE(claimTcpPort(port));
    holdTcpPort(port);  // held already: returns at once
}

TEST(NetTest, HttpGetReadsStatusHeadersAndBody) {
    namespace asio = boost::asio;
    auto port = freeTcpPort();
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), port});
    // httpGet blocks this thread, so the server needs its own. The acceptor is listening already,
    // so a connection made before accept runs just waits in the queue.
    std::thread serverThread([&] {
        auto s = acceptor.accept();
        asio::streambuf request;
        // The request is read before the answer goes out, because closing a socket with unread
        // input can reset the connection and lose the response.
        asio::read_until(s, request, "\r\n\r\n");
        asio::write(
            s, asio::buffer(std::string("HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n"
                                        "Content-Length: 4\r\n\r\ngone")));
    });
    auto r = httpGet(port, "/x");
    // Joined before the assertion: a failed ASSERT returns from the test, and destroying a
    // joinable thread ends the program.
    serverThread.join();
    ASSERT_FALSE(r.ec) << r.ec.message();
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.header("content-type"), "text/plain");
    EXPECT_EQ(r.body, "gone");
}

}  // namespace

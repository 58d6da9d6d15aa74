// The POSIX serial port over pseudo-terminals: naming, line settings, exclusive open, the
// Windows-like read time-outs, whole writes and hang-ups.

#include "platform/serial_port.hpp"
#include "tests/support/pty_pair.hpp"
#include "tests/support/run_co.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <condition_variable>
#include <mutex>

#include <termios.h>
#include <unistd.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using serialtest::ComDir;
using serialtest::PtyPair;
using testsupport::runCo;

using ReadResult = std::pair<error_code, std::size_t>;

// Each test opens COM5 as the port and plays the device at the other end through the
// pseudo-terminal's master side. The variable set in SetUp points the name lookup at a private
// directory, so no real hardware is touched.
class SerialPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("MORVA_COM_DIR", dir.path().c_str(), 1);
        dir.link("COM5", pty.slavePath());
    }
    // The environment belongs to the whole process, so the variable is removed before another test
    // can see it.
    void TearDown() override { ::unsetenv("MORVA_COM_DIR"); }

    // Runs one read to its end on the fixture's context, then cuts the string to the count
    // returned. After a read that got nothing the string is empty, not full of zero bytes.
    ReadResult read(morva::platform::SerialPort& port, std::string& into, std::size_t size) {
        into.assign(size, '\0');
        auto result = runCo(io, port.read(asio::buffer(into)));
        into.resize(result.second);
        return result;
    }

    // Declared first and so destroyed last among the members. The ports are locals of the test
    // bodies and are gone before it, which matters because they use its executor.
    asio::io_context io;
    ComDir dir;
    PtyPair pty;
};

TEST_F(SerialPortTest, OpensTheComNameInTheDeviceDirectory) {
    morva::platform::SerialPort port(io.get_executor());
    EXPECT_FALSE(port.isOpen());
    ASSERT_FALSE(port.open("COM5"));
    EXPECT_TRUE(port.isOpen());
    EXPECT_FALSE(port.close());
    EXPECT_FALSE(port.isOpen());
}

TEST_F(SerialPortTest, AMissingPortFailsToOpen) {
    morva::platform::SerialPort port(io.get_executor());
    // SetUp links COM5 alone, so none of these names leads to a device. The same port object is
    // reused to show that a failed open leaves it closed and able to try again.
    for (const char* name : {"COM3", "COM-3", "COM05", ""}) {
        error_code ec = port.open(name);
        EXPECT_TRUE(ec) << name;
        EXPECT_FALSE(port.isOpen()) << name;
    }
    EXPECT_EQ(port.open("COM3"), error_code(ENOENT, boost::system::system_category()));
}

TEST_F(SerialPortTest, AFileThatIsNoTerminalFailsToOpen) {
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // port tries to open it.
    std::ofstream(dir.path() + "/COM6") << "not a tty";
    morva::platform::SerialPort port(io.get_executor());
    EXPECT_TRUE(port.open("COM6"));
    EXPECT_FALSE(port.isOpen());
}

// SetUp has already linked a working COM5 in the private directory. Once the variable is gone that
// link must no longer be found, and "no such file" shows the lookup went elsewhere.
TEST_F(SerialPortTest, DefaultsToDevWithoutTheVariable) {
    ::unsetenv("MORVA_COM_DIR");
    morva::platform::SerialPort port(io.get_executor());
    // No Linux system has a /dev/COM5 unless someone linked a terminal there.
    if (::access("/dev/COM5", F_OK) == 0) {
        GTEST_SKIP() << "/dev/COM5 exists on this machine";
    }
    EXPECT_EQ(port.open("COM5"), error_code(ENOENT, boost::system::system_category()));
}

// Only a group that may read and write the device is worth joining, and never root's: a
// device of mode 0600 owned by root has no group to name.
TEST_F(SerialPortTest, TheGroupToJoinIsOneThatMayOpenTheDevice) {
    // Giving a file to root and to a group the caller is not in takes root's rights, so other
    // users skip this test.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the device file another group";
    }
    const group* other = ::getgrnam("nogroup");
    ASSERT_NE(other, nullptr);
    // The group record lives in static storage that a later lookup may overwrite, so the name and
    // number are copied out before serialPortGroup is called.
    const std::string otherName = other->gr_name;
    const gid_t otherGid = other->gr_gid;
    struct Case {
        gid_t gid;
        mode_t mode;
        std::string named;
    };
    // Mode 0660 lets the group read and write, so the group is named. 0640 gives it reading alone,
    // 0620 writing alone and 0600 neither, so the answer is empty. Group 0 stays unnamed even with
    // 0660.
    const Case cases[] = {
        {otherGid, 0660, otherName}, {otherGid, 0600, ""}, {otherGid, 0640, ""},
        {otherGid, 0620, ""},        {0, 0660, ""},        {0, 0600, ""},
    };
    const std::string path = dir.path() + "/COM7";
    // An ordinary file is enough, because the cases differ just in group and mode bits and nothing
    // here opens a port.
    std::ofstream(path) << "device";
    for (const Case& c : cases) {
        ASSERT_EQ(::chown(path.c_str(), 0, c.gid), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        EXPECT_EQ(morva::platform::serialPortGroup("COM7"), c.named)
            << "gid " << c.gid << " mode " << std::oct << c.mode;
    }
    EXPECT_EQ(morva::platform::serialPortGroup("COM8"), "") << "not there";
}

TEST_F(SerialPortTest, SetsTheTerminalsLineSettings) {
    morva::platform::SerialPort port(io.get_executor());
    // Start from a cooked line, as a freshly plugged device would be.
    termios cooked{};
    // On Linux the master side reads and sets the same line settings the port's side uses, so the
    // test can prepare and inspect them without opening the device itself.
    ASSERT_EQ(::tcgetattr(pty.master(), &cooked), 0);
    // Most of the flags checked further down are switched on first; otherwise those checks could
    // pass on a port that changes nothing.
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    cooked.c_iflag |= IXON | ICRNL;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_cflag |= PARENB | CSTOPB | CRTSCTS;
    ASSERT_EQ(::tcsetattr(pty.master(), TCSANOW, &cooked), 0);

    ASSERT_FALSE(port.open("COM5"));
    // Read back while the port is still open, so these are the settings in force during use.
    termios tio{};
    ASSERT_EQ(::tcgetattr(pty.master(), &tio), 0);
    EXPECT_EQ(::cfgetispeed(&tio), static_cast<speed_t>(B115200));
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B115200));
    // The character size is a field of several bits, so it is masked and compared as a whole
    // instead of being tested as a flag.
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // CLOCAL makes the line ignore the modem control signals and CREAD turns the receiver on;
    // without the latter no input would arrive.
    EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
    EXPECT_NE(tio.c_cflag & CREAD, 0u);
    // Any of these would change or swallow data bytes: the IX flags take XON and XOFF as flow
    // control, the CR and NL flags swap line ends, and ISTRIP clears the eighth bit.
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | ISTRIP), 0u);
    // ICANON would hold input back until a line end, ECHO would send received bytes back to the
    // device, and ISIG would turn some control bytes into signals.
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
}

TEST_F(SerialPortTest, APortInUseRefusesASecondOpenUntilClosed) {
    morva::platform::SerialPort first(io.get_executor());
    morva::platform::SerialPort second(io.get_executor());
    ASSERT_FALSE(first.open("COM5"));
    // Another object gets the system's "busy" error, while opening the same object twice gives
    // Asio's already_open. The second case must leave the port usable, as the close after it has
    // to succeed.
    EXPECT_EQ(second.open("COM5"), error_code(EBUSY, boost::system::system_category()));
    EXPECT_FALSE(second.isOpen());
    EXPECT_EQ(first.open("COM5"), asio::error::already_open);
    ASSERT_FALSE(first.close());
    EXPECT_FALSE(second.open("COM5"));
}

TEST_F(SerialPortTest, AQuietLineReturnsNothingAfterAboutAMillisecondPerByte) {
    morva::platform::SerialPort port(io.get_executor());
    ASSERT_FALSE(port.open("COM5"));
    std::string got;
    // Two sizes show that the wait grows with the buffer: at least 11 ms for 10 bytes and 301 ms
    // for 300. The upper bound adds 500 ms for a slow machine.
    for (std::size_t size : {std::size_t{10}, std::size_t{300}}) {
        auto start = Clock::now();
        auto [ec, n] = read(port, got, size);
        auto took = Clock::now() - start;
        EXPECT_FALSE(ec) << ec.message();
        EXPECT_EQ(n, 0u);
        EXPECT_GE(took, 1ms * (size + 1)) << size;
        EXPECT_LT(took, 1ms * (size + 1) + 500ms) << size;
    }
}

TEST_F(SerialPortTest, AFullBufferReturnsAtOnce) {
    morva::platform::SerialPort port(io.get_executor());
    ASSERT_FALSE(port.open("COM5"));
    // Eight bytes are queued for two reads of four, so the first read must leave the rest in place
    // for the second.
    ASSERT_TRUE(pty.write("abcdefgh"));
    std::string got;
    auto [ec, n] = read(port, got, 4);
    EXPECT_FALSE(ec);
    EXPECT_EQ(got, "abcd");
    std::tie(ec, n) = read(port, got, 4);
    EXPECT_EQ(got, "efgh");
}

TEST_F(SerialPortTest, BytesFollowedBySilenceReturnLongBeforeTheTotalTimeOut) {
    morva::platform::SerialPort port(io.get_executor());
    ASSERT_FALSE(port.open("COM5"));
    ASSERT_TRUE(pty.write("{\"a\":1}"));
    std::string got;
    auto start = Clock::now();
    // By the rule of about a millisecond per byte, a quiet read of this size lasts over a second.
    // Returning within 500 ms shows that silence after the first bytes ends it early.
    auto [ec, n] = read(port, got, 1024);
    EXPECT_FALSE(ec);
    EXPECT_EQ(got, "{\"a\":1}");
    EXPECT_LT(Clock::now() - start, 500ms);
}

TEST_F(SerialPortTest, PiecesWrittenApartArriveInSeparateReads) {
    morva::platform::SerialPort port(io.get_executor());
    ASSERT_FALSE(port.open("COM5"));
    std::vector<std::string> pieces;
    // How many bytes the reader has taken; the terminal writes each piece once the one
    // before it has been read.
    std::mutex mutex;
    // Signalled by the reader whenever its count grows, so the terminal thread need not poll.
    std::condition_variable taken;
    std::size_t bytesRead = 0;
    // The reader runs on the test's own thread while the terminal thread writes. A read that
    // returns no bytes just means a quiet line, so the loop goes on until all nine are in.
    auto reader = [&]() -> asio::awaitable<void> {
        std::string buf(1024, '\0');
        std::string all;
        while (all.size() < 9) {
            auto [ec, n] = co_await port.read(asio::buffer(buf));
            if (ec) {
                // ASSERT macros leave by a plain return, which a coroutine does not allow, so the
                // failure is recorded and the coroutine ends by co_return.
                ADD_FAILURE() << ec.message();
                co_return;
            }
            if (n > 0) {
                pieces.emplace_back(buf.data(), n);
                all.append(buf.data(), n);
                // The count changes under the mutex the terminal waits with, so a change cannot
                // slip between its check and its sleep.
                std::lock_guard lock(mutex);
                bytesRead = all.size();
                taken.notify_all();
            }
        }
    };
    std::thread terminal([&] {
        // Starts at 0, so "abc" goes out at once; "def" then waits for 3 bytes read and "ghi" for
        // 6. Without this pacing two pieces could be buffered together and come back in one read.
        std::size_t written = 0;
        for (const char* piece : {"abc", "def", "ghi"}) {
            std::unique_lock lock(mutex);
            // The limit lets this thread end, and the join below return, if the reader gave up
            // early.
            if (!taken.wait_for(lock, 5s, [&] { return bytesRead >= written; })) {
                return;  // the reader stopped; its result shows why
            }
            // Released before writing, so the reader can take the lock to publish its count.
            lock.unlock();
            pty.write(piece);
            written += 3;
        }
    });
    runCo(io, reader());
    terminal.join();
    EXPECT_EQ(pieces, (std::vector<std::string>{"abc", "def", "ghi"}));
}

TEST_F(SerialPortTest, EveryByteValueCrossesBothWaysUnchanged) {
    morva::platform::SerialPort port(io.get_executor());
    ASSERT_FALSE(port.open("COM5"));
    std::string all;
    // The values include those a cooked line would treat specially, such as 3, 10, 13, 17 and 19.
    // The counter is an int because a char could not count to 256.
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    EXPECT_FALSE(runCo(io, port.write(asio::buffer(all))));
    // Reading starts after the write has finished, which works because 256 bytes fit in the
    // pseudo-terminal's buffer.
    EXPECT_EQ(pty.readExactly(all.size(), 2s), all);

    ASSERT_TRUE(pty.write(all));
    std::string got;
    std::string buf;
    auto until = Clock::now() + 2s;
    // The bytes may come in several reads, some of them empty, so they are gathered until complete
    // or until two seconds have passed.
    while (got.size() < all.size() && Clock::now() < until) {
        auto [ec, n] = read(port, buf, 1024);
        ASSERT_FALSE(ec) << ec.message();
        got += buf;
    }
    EXPECT_EQ(got, all);
}

TEST_F(SerialPortTest, ConcurrentWritesGoOutWholeOneAfterTheOther) {
    morva::platform::SerialPort port(io.get_executor());
    ASSERT_FALSE(port.open("COM5"));
    // Far more than a pseudo-terminal buffers, so each write has to wait part-way.
    const std::string a(200000, 'A');
    const std::string b(200000, 'B');
    const std::string c(10, 'C');
    int done = 0;
    // The coroutines refer to this lambda's captures and to the strings they are given. All of
    // these are locals that outlive io.run(), which returns once the spawned work is done.
    auto writer = [&](const std::string& frame) -> asio::awaitable<void> {
        error_code ec = co_await port.write(asio::buffer(frame));
        EXPECT_FALSE(ec) << ec.message();
        ++done;
    };
    // The three are started in this order and overlap. Without a queue inside the port, the second
    // could cut into the first while it waits for room, and the short third could slip in between.
    asio::co_spawn(io, writer(a), asio::detached);
    asio::co_spawn(io, writer(b), asio::detached);
    asio::co_spawn(io, writer(c), asio::detached);
    std::string got;
    // The far end must be drained while the writes are under way. They run on this thread, so
    // without a second one reading they would wait for room that never comes.
    std::thread terminal([&] { got = pty.readExactly(a.size() + b.size() + c.size(), 10s); });
    io.run();
    // Joining first makes it safe to read the string the other thread filled.
    terminal.join();
    EXPECT_EQ(done, 3);
    EXPECT_EQ(got, a + b + c);
}

TEST_F(SerialPortTest, AHangUpIsAFailedReadNotAQuietLine) {
    morva::platform::SerialPort port(io.get_executor());
    ASSERT_FALSE(port.open("COM5"));
    pty.closeMaster();
    std::string got;
    auto start = Clock::now();
    auto [ec, n] = read(port, got, 1024);
    // A quiet line gives no error and zero bytes, so the error code is what lets a caller tell a
    // lost device from silence.
    EXPECT_EQ(ec, error_code(EIO, boost::system::system_category()));
    EXPECT_EQ(n, 0u);
    EXPECT_LT(Clock::now() - start, 500ms);
    // The temporary string lives until the end of the full expression, and runCo completes the
    // write within it, so the buffer stays valid.
    EXPECT_TRUE(runCo(io, port.write(asio::buffer(std::string("x")))));
    // The device is gone; the link behind the name points nowhere, unless another process
    // has been given the same pseudo-terminal number meanwhile (tests run in parallel).
    EXPECT_FALSE(port.close());
    if (!port.open("COM5")) {
        // Opened: only right when the number was given again in between.
        EXPECT_TRUE(std::filesystem::exists(pty.slavePath()));
        (void)port.close();
    }
}

TEST_F(SerialPortTest, ClosingEndsAWaitingRead) {
    morva::platform::SerialPort port(io.get_executor());
    ASSERT_FALSE(port.open("COM5"));
    // Stays empty if the reader is never resumed, which the assertion after the run would show.
    std::optional<ReadResult> result;
    std::string buf(1024, '\0');
    auto reader = [&]() -> asio::awaitable<void> {
        result = co_await port.read(asio::buffer(buf));
    };
    asio::co_spawn(io, reader(), asio::detached);
    // The timer shares the context with the read, so the close happens on the same thread while
    // the read is waiting. Left alone, a read of 1024 bytes would go on for about a second, past
    // the 500 ms allowed below.
    asio::steady_timer later(io, 50ms);
    later.async_wait([&](error_code) { (void)port.close(); });
    auto start = Clock::now();
    io.run();
    ASSERT_TRUE(result);
    // Any error will do here; what matters is that a closed port does not look like a quiet line.
    EXPECT_TRUE(result->first);
    EXPECT_LT(Clock::now() - start, 500ms);
}

TEST_F(SerialPortTest, AClosedPortFailsReadsAndWrites) {
    morva::platform::SerialPort port(io.get_executor());
    std::string got;
    EXPECT_EQ(read(port, got, 8).first, asio::error::bad_descriptor);
    EXPECT_EQ(runCo(io, port.write(asio::buffer(std::string("x")))), asio::error::bad_descriptor);
    // Closing a port that was not opened is no error, so callers need not check first.
    EXPECT_FALSE(port.close());
}

}  // namespace

#include "bridge/diag/debug_switch.hpp"
#include "bridge/diag/errors.hpp"
#include "bridge/diag/log.hpp"
#include "bridge/diag/print_buf.hpp"
#include "bridge/diag/sleep.hpp"
#include "bridge/diag/stop_watch.hpp"
#include "bridge/diag/trace.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// 27 January 2021, 14:05:09 local time (a Wednesday).
std::time_t localInstant(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TempDir : public ::testing::Test {
  protected:
    void SetUp() override {}
    testsupport::TempDir dir_{"diag-test"};
};

TEST(TraceRecord, DateLineKeepsTheTwentyFourHourClockBeforeTheMarker) {
    auto when = localInstant(2021, 1, 27, 14, 5, 9);
    EXPECT_EQ(diag::traceRecord("", when), "2021-01-27 14:05:09 PM Jan Wed\r\n\r\n\r\n");
    auto morning = localInstant(2026, 12, 31, 6, 0, 0);
    EXPECT_EQ(diag::traceRecord("", morning), "2026-12-31 06:00:00 AM Dec Thu\r\n\r\n\r\n");
}

TEST(TraceRecord, SixteenBytesALineEachWithTrailingSpace) {
    auto when = localInstant(2021, 1, 27, 14, 5, 9);
    const std::string head = "2021-01-27 14:05:09 PM Jan Wed\r\n";
    struct Case {
        std::string bytes;
        std::string body;
    };
    const std::vector<Case> cases = {
        {std::string("\x7b\x00\xff", 3), "7b 00 ff \r\n\r\n"},
        {std::string(16, 'A'), "41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 \r\n\r\n"},
        {std::string(17, 'A'), "41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 \r\n41 \r\n\r\n"},
        {std::string(32, '\n'),
         "0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a \r\n"
         "0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a \r\n\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(diag::traceRecord(c.bytes, when), head + c.body) << c.bytes.size();
    }
}

TEST_F(TempDir, TracerWritesNothingWhileDebugIsOff) {
    diag::DebugSwitch debug;
    diag::Tracer tracer(debug, (dir_ / "trace.log").string());
    for (int i = 0; i < 10; ++i) {
        tracer.trace("{}");
    }
    EXPECT_FALSE(fs::exists(dir_ / "trace.log"));
}

TEST_F(TempDir, TracerAppendsRecordsToAnExistingFileReadableOnlyByItsOwner) {
    diag::DebugSwitch debug;
    debug.flip();
    auto path = dir_ / "trace.log";
    { std::ofstream(path, std::ios::binary) << "earlier run\r\n"; }
    diag::Tracer tracer(debug, path.string());
    tracer.trace(std::string("{}\0", 3));
    std::string text = readFile(path);
    ASSERT_EQ(text.rfind("earlier run\r\n", 0), 0u);
    EXPECT_NE(text.find("\r\n7b 7d 00 \r\n\r\n"), std::string::npos);

    auto fresh = dir_ / "fresh.log";
    diag::Tracer tracer2(debug, fresh.string());
    tracer2.trace("x");
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TempDir, ConcurrentRecordsNeverInterleave) {
    diag::DebugSwitch debug;
    debug.flip();
    auto path = dir_ / "trace.log";
    diag::Tracer tracer(debug, path.string());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&tracer, t] {
            std::string bytes(200, static_cast<char>('a' + t));
            for (int i = 0; i < 50; ++i) {
                tracer.trace(bytes);
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    std::string text = readFile(path);
    std::size_t records = 0;
    std::size_t pos = 0;
    while ((pos = text.find("\r\n\r\n", pos)) != std::string::npos) {
        ++records;
        pos += 4;
    }
    EXPECT_EQ(records, 200u);
    // Every record holds one writer's bytes only.
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find("\r\n\r\n", start);
        ASSERT_NE(end, std::string::npos);
        std::string record = text.substr(start, end - start);
        auto body = record.substr(record.find("\r\n") + 2);
        std::string pair = body.substr(0, 2);
        for (std::size_t i = 0; i + 2 <= body.size(); i += 3) {
            if (body.compare(i, 2, "\r\n") == 0) {
                i -= 1;
                continue;
            }
            ASSERT_EQ(body.substr(i, 2), pair);
        }
        start = end + 4;
    }
}

// The tracer logs nothing itself: each link reports the faults its own way.
TEST_F(TempDir, TracerReturnsAFileThatCannotBeOpenedAndLogsNothing) {
    diag::DebugSwitch debug;
    debug.flip();
    auto path = dir_ / "missing-dir" / "trace.log";
    diag::Tracer tracer(debug, path.string());
    testsupport::captureStderr();
    auto faults = tracer.trace("x");
    EXPECT_EQ(testsupport::takeStderr(), "");
    EXPECT_EQ(faults.open, std::errc::no_such_file_or_directory) << faults.open.message();
    EXPECT_FALSE(faults.write);
    EXPECT_FALSE(faults.close);
    EXPECT_TRUE(tracer.trace("x").open) << "every record tries the file again";

    diag::DebugSwitch off;
    diag::Tracer quiet(off, path.string());
    EXPECT_FALSE(quiet.trace("x").open) << "nothing is touched while debug is off";
}

TEST(DebugSwitch, FlipReportsTheStateItProduced) {
    diag::DebugSwitch debug;
    EXPECT_FALSE(debug.isOn());
    EXPECT_TRUE(debug.flip());
    EXPECT_TRUE(debug.isOn());
    EXPECT_FALSE(debug.flip());
    EXPECT_FALSE(debug.isOn());
}

TEST(DebugSwitch, ConcurrentFlipsReportOneOnAndOneOff) {
    for (int round = 0; round < 200; ++round) {
        diag::DebugSwitch debug;
        std::atomic<int> on{0};
        std::thread a([&] { on += debug.flip(); });
        std::thread b([&] { on += debug.flip(); });
        a.join();
        b.join();
        EXPECT_EQ(on.load(), 1);
        EXPECT_FALSE(debug.isOn());
    }
}

TEST(PrintBuf, HexWithoutLeadingZero) {
    EXPECT_EQ(diag::hexLine(std::string("\x00\x0f\xff", 3)), "0 f ff \n");
    EXPECT_EQ(diag::hexLine("\n{"), "a 7b \n");
    EXPECT_EQ(diag::hexLine(""), "\n");
    testsupport::captureStdout();
    diag::printBuf("{}");
    EXPECT_EQ(testsupport::takeStdout(), "7b 7d \n");
}

TEST(Sleep, UnitSecondsOnlyWhenExactlyS) {
    using std::chrono::milliseconds;
    EXPECT_EQ(diag::sleepDuration(2, "s"), milliseconds(2000));
    EXPECT_EQ(diag::sleepDuration(2, "ms"), milliseconds(2));
    EXPECT_EQ(diag::sleepDuration(2, "S"), milliseconds(2));
    EXPECT_EQ(diag::sleepDuration(2, ""), milliseconds(2));
    EXPECT_EQ(diag::sleepDuration(500, "m"), milliseconds(500));
    EXPECT_EQ(diag::sleepDuration(0, "s"), milliseconds(0));
    EXPECT_EQ(diag::sleepDuration(-5, "s"), milliseconds(0));
}

TEST(StopWatch, ElapsedGrowsWhileRunningAndFreezesWhenStopped) {
    diag::StopWatch w;
    EXPECT_EQ(w.GetElapsed(), 0);
    w.Start();
    auto a = w.GetElapsed();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto b = w.GetElapsed();
    EXPECT_GT(b, a);
    w.Stop();
    auto c = w.GetElapsed();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(w.GetElapsed(), c);
    w.Reset();
    EXPECT_EQ(w.GetElapsed(), 0);
    EXPECT_FALSE(w.running);
    diag::resetTimer(w);
    EXPECT_TRUE(w.running);
    EXPECT_EQ(w.stopTime, 0);
}

TEST(Log, LinePrefixAndLabelJoin) {
    auto when = localInstant(2021, 1, 27, 14, 5, 9);
    EXPECT_EQ(diag::logTimePrefix(when), "2021/01/27 14:05:09 ");
    testsupport::captureStderr();
    diag::log("Error in BuffHandler: ", "boom");
    std::string line = testsupport::takeStderr();
    ASSERT_EQ(line.size(), 20u + std::string("Error in BuffHandler:  boom\n").size());
    EXPECT_EQ(line.substr(20), "Error in BuffHandler:  boom\n");
    EXPECT_EQ(line[4], '/');
    EXPECT_EQ(line[13], ':');
}

TEST(Log, CopyGetsEveryLineAsStandardErrorDoesUntilEnded) {
    std::vector<std::string> copied;
    diag::copyLogTo([&](std::string_view line) { copied.emplace_back(line); });
    testsupport::captureStderr();
    diag::log("Socket waiting connection on * : 3000");
    diag::log("read:", boost::system::error_code(ECONNRESET, boost::system::system_category()));
    std::string logged = testsupport::takeStderr();
    diag::copyLogTo({});
    testsupport::captureStderr();
    diag::log("after the end");
    (void)testsupport::takeStderr();
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_EQ(copied[0] + copied[1], logged);
    EXPECT_EQ(copied[0].substr(20), "Socket waiting connection on * : 3000\n");
}

TEST_F(TempDir, FatalLogLineReachesTheCopyBeforeTheEnd) {
    const std::string path = (dir_ / "copy.log").string();
    EXPECT_EXIT(
        {
            diag::copyLogTo([path](std::string_view line) {
                std::ofstream(path, std::ios::binary | std::ios::app) << line;
            });
            diag::fatal("Handshake failed");
        },
        ::testing::ExitedWithCode(1), "Handshake failed\n$");
    EXPECT_EQ(readFile(dir_ / "copy.log").substr(20), "Handshake failed\n");
}

TEST(Log, FatalEndsWithStatusOne) {
    EXPECT_EXIT(diag::fatal("Handshake failed"), ::testing::ExitedWithCode(1),
                "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} Handshake failed\n$");
}

TEST(Errors, TextsThatTheLogShows) {
    EXPECT_EQ(make_error_code(diag::errc::busy).message(), "busy");
    EXPECT_EQ(make_error_code(diag::errc::notImplemented).message(), "notImplemented");
    EXPECT_EQ(make_error_code(diag::errc::disconnection).message(), "disconnection");
    EXPECT_EQ(make_error_code(diag::errc::writeError).message(), "write error");
    EXPECT_EQ(make_error_code(diag::errc::connectionTimeout).message(), "connection timeout");
    EXPECT_EQ(make_error_code(diag::errc::deviceNotFound).message(), "device not found");
}

}  // namespace

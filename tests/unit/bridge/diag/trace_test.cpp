/*
 * Exercises the trace from bytes to file: traceRecord turns bytes and a time into a text record,
 * and Tracer appends such records to its file while the DebugSwitch it was given is on. A new
 * switch is off, so each test that expects a record flips it first. Faults come back to the caller
 * as a value, and traceFaultLine words them for a log.
 */
#include "bridge/diag/trace.hpp"
#include "bridge/diag/debug_switch.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/unit/bridge/diag/local_instant.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using diagtest::localInstant;

class TraceFile : public ::testing::Test {
  protected:
    testsupport::TempDir dir_{"diag-trace-test"};
};

TEST(TraceRecord, DateLineKeepsTheTwentyFourHourClockBeforeTheMarker) {
    auto when = localInstant(2021, 1, 27, 14, 5, 9);
    // No bytes still give one empty body line before the blank line that closes the record, hence
    // three line ends in a row.
    EXPECT_EQ(morva::diag::traceRecord("", when), "2021-01-27 14:05:09 PM Jan Wed\r\n\r\n\r\n");
    auto morning = localInstant(2026, 12, 31, 6, 0, 0);
    EXPECT_EQ(morva::diag::traceRecord("", morning), "2026-12-31 06:00:00 AM Dec Thu\r\n\r\n\r\n");
}

TEST(TraceRecord, SixteenBytesALineEachWithTrailingSpace) {
    auto when = localInstant(2021, 1, 27, 14, 5, 9);
    const std::string head = "2021-01-27 14:05:09 PM Jan Wed\r\n";
    struct Case {
        std::string bytes;
        std::string body;
    };
    // The sizes sit around the line width: 16 bytes fill one line without starting an empty second
    // one, 17 put a single byte on the next, and 32 fill two. The first case passes its length
    // because the literal holds a zero byte.
    const std::vector<Case> cases = {
        {std::string("\x7b\x00\xff", 3), "7b 00 ff \r\n\r\n"},
        {std::string(16, 'A'), "41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 \r\n\r\n"},
        {std::string(17, 'A'), "41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 \r\n41 \r\n\r\n"},
        {std::string(32, '\n'),
         "0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a \r\n"
         "0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a 0a \r\n\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(morva::diag::traceRecord(c.bytes, when), head + c.body) << c.bytes.size();
    }
}

TEST_F(TraceFile, TracerWritesNothingWhileDebugIsOff) {
    morva::diag::DebugSwitch debug;
    morva::diag::Tracer tracer(debug, (dir_ / "trace.log").string());
    for (int i = 0; i < 10; ++i) {
        tracer.trace("{}");
    }
    // The file must be absent, not merely empty, so building the Tracer may not create it either.
    EXPECT_FALSE(fs::exists(dir_ / "trace.log"));
}

TEST_F(TraceFile, TracerAppendsRecordsToAnExistingFileReadableOnlyByItsOwner) {
    morva::diag::DebugSwitch debug;
    debug.flip();
    auto path = dir_ / "trace.log";
    { std::ofstream(path, std::ios::binary) << "earlier run\r\n"; }
    morva::diag::Tracer tracer(debug, path.string());
    // The length of 3 keeps the zero byte in the record, where it shows as the final "00".
    tracer.trace(std::string("{}\0", 3));
    std::string text = dir_.read("trace.log");
    // Searching backwards from position 0 can match only at the very start, so this proves that
    // the earlier content was kept.
    ASSERT_EQ(text.rfind("earlier run\r\n", 0), 0u);
    EXPECT_NE(text.find("\r\n7b 7d 00 \r\n\r\n"), std::string::npos);

    auto fresh = dir_ / "fresh.log";
    morva::diag::Tracer tracer2(debug, fresh.string());
    tracer2.trace("x");
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    // The mask leaves the permission bits; 0600 is read and write for the owner and nothing for
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A record that would take the file past its bound goes to a fresh file; the full one becomes
// trace.log.1, replacing an older one. Records are never cut.
TEST_F(TraceFile, TheFileIsRotatedAtItsBound) {
    morva::diag::DebugSwitch debug;
    debug.flip();
    const auto path = dir_ / "trace.log";
    const std::string bytes(20, 'x');
    // The date line has a fixed width, so a record made for time 0 is as long as one made now.
    // Here it is 32 bytes of date line, 60 of hex, 4 for two line ends and 2 for the blank line:
    // 98, which puts the bound at 294.
    const std::size_t record = morva::diag::traceRecord(bytes, 0).size();
    morva::diag::Tracer tracer(debug, path.string(), 3 * record);
    { std::ofstream(dir_ / "trace.log.1", std::ios::binary) << "oldest"; }
    for (int i = 0; i < 3; ++i) {
        tracer.trace(bytes);
    }
    // Three records reach the bound exactly, and that does not rotate yet; only going past it
    // does.
    EXPECT_EQ(fs::file_size(path), 3 * record);
    EXPECT_EQ(dir_.read("trace.log.1"), "oldest");
    // 294 + 98 is past the bound, so the full file takes the place of "oldest" and this record
    // starts a new file.
    tracer.trace(bytes);
    EXPECT_EQ(fs::file_size(path), record);
    EXPECT_EQ(fs::file_size(dir_ / "trace.log.1"), 3 * record);
    // A record larger than the bound still goes whole, into a file of its own.
    tracer.trace(std::string(8 * 20, 'y'));
    // 160 bytes make a record of 534, more than the bound of 294. The file with one record is
    // moved aside first, which is why trace.log.1 now has the size of a single record.
    EXPECT_GT(fs::file_size(path), 3 * record);
    EXPECT_EQ(fs::file_size(dir_ / "trace.log.1"), record);
}

TEST_F(TraceFile, ConcurrentRecordsNeverInterleave) {
    morva::diag::DebugSwitch debug;
    debug.flip();
    auto path = dir_ / "trace.log";
    morva::diag::Tracer tracer(debug, path.string());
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
    std::string text = dir_.read("trace.log");
    std::size_t records = 0;
    std::size_t pos = 0;
    // Body lines are never empty here, so a double line end occurs just once for each record and
    // counting them counts records: 4 threads with 50 each give 200.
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
        // The body starts after the date line and stops before the closing line ends, so what
        // remains is hex pairs with single line ends between the lines.
        auto body = record.substr(record.find("\r\n") + 2);
        std::string pair = body.substr(0, 2);
        // A step of 3 covers two digits and a space. At a line end the index goes back by one so
        // that the step adds only 2: 48 becomes 47, then 50, the start of the second line.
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
TEST_F(TraceFile, TracerReturnsAFileThatCannotBeOpenedAndLogsNothing) {
    morva::diag::DebugSwitch debug;
    debug.flip();
    auto path = dir_ / "missing-dir" / "trace.log";
    morva::diag::Tracer tracer(debug, path.string());
    testsupport::captureStderr();
    auto faults = tracer.trace("x");
    EXPECT_EQ(testsupport::takeStderr(), "");
    EXPECT_EQ(faults.open, std::errc::no_such_file_or_directory) << faults.open.message();
    EXPECT_FALSE(faults.write);
    EXPECT_FALSE(faults.close);
    EXPECT_TRUE(tracer.trace("x").open) << "every record tries the file again";

    // The path is the same one that failed above, so the lack of an open error shows that the file
    // was not tried.
    morva::diag::DebugSwitch off;
    morva::diag::Tracer quiet(off, path.string());
    EXPECT_FALSE(quiet.trace("x").open) << "nothing is touched while debug is off";
}

TEST(TraceFaultLine, NamesTheFullPathAndTheError) {
    const auto denied = make_error_code(boost::system::errc::permission_denied);
    // A relative name is shown joined to the current directory, while the absolute one below stays
    // as given.
    EXPECT_EQ(morva::diag::traceFaultLine("trace.log", denied),
              "Trace record not written to " + (fs::current_path() / "trace.log").string() +
                  ": Permission denied");
    EXPECT_EQ(morva::diag::traceFaultLine("/var/lib/morva/trace.log",
                                          make_error_code(boost::system::errc::is_a_directory)),
              "Trace record not written to /var/lib/morva/trace.log: Is a directory");
}

}  // namespace

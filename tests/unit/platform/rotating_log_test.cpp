// The service's log file: lines kept whole and in order, the cap, the generations moving up
// and the oldest one going, a restart that continues a file, and a rotation that cannot
// move a file.

#include "platform/rotating_log.hpp"

#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using morva::platform::RotatingLog;
using morva::platform::RotationLimits;

// Lines as the process log writes them, numbered for telling apart, 32 bytes each.
std::string line(int n) {
    // The fixed text takes 20 bytes for the date and time with their trailing space, then 5 for
    // the word and its space. The zero-padded number fills offsets 25 to 30 and the newline makes
    // 32, so the size stays the same up to 999999.
    char text[64];
    std::snprintf(text, sizeof text, "2021/01/27 14:05:09 Line %06d\n", n);
    return text;
}

// Lists one level of the folder, without descending, and gives bare names; a subfolder would show
// up as a name too.
std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so the names are sorted before anything compares
    // them.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RotatingLog, GenerationNamesKeepTheExtensionLast) {
    // The log is not opened here: the names come from the path alone, so the folder need not
    // exist.
    RotatingLog log("/var/x/morva-json-eth.log", {});
    EXPECT_EQ(log.generation(0), fs::path("/var/x/morva-json-eth.log"));
    EXPECT_EQ(log.generation(1), fs::path("/var/x/morva-json-eth.1.log"));
    EXPECT_EQ(log.generation(4), fs::path("/var/x/morva-json-eth.4.log"));
}

TEST(RotatingLog, DefaultsAreTenMegabytesInFiveFiles) {
    RotationLimits limits;
    EXPECT_EQ(limits.maxBytes, 10u * 1024 * 1024);
    EXPECT_EQ(limits.files, 5u);
}

TEST(RotatingLog, CreatesTheFolderAndAppendsLinesByteForByte) {
    testsupport::TempDir dir;
    // The temporary folder starts without "morva", so opening has to create it before the file can
    // be made.
    RotatingLog log(dir / "morva/morva-json-eth.log", {1000, 5});
    ASSERT_FALSE(log.open());
    ASSERT_FALSE(log.write(line(1)));
    ASSERT_FALSE(log.write(line(2)));
    EXPECT_EQ(dir.read("morva/morva-json-eth.log"), line(1) + line(2));
    EXPECT_EQ(filesIn(dir / "morva"), std::vector<std::string>{"morva-json-eth.log"});
}

TEST(RotatingLog, OpenFailsWhereTheFolderCannotBe) {
    testsupport::TempDir dir;
    // A regular file takes the place where the log's parent folder would have to be, so the folder
    // cannot be created. The write that follows the failed open has to report failure as well.
    dir.write("plain", "a file, not a folder");
    RotatingLog log(dir / "plain/morva-json-eth.log", {});
    EXPECT_TRUE(log.open().failed());
    EXPECT_TRUE(log.write(line(1)).failed());
}

// Each line is 32 bytes; a cap of 100 holds three, the fourth starts a new file.
struct RotationCase {
    const char* name;
    unsigned files;
    int lines;
    // Which lines each generation holds, current file first.
    std::vector<std::vector<int>> generations;
};

// The cases share no state: each builds its own temporary folder and log from its parameter.
class Rotation : public testing::TestWithParam<RotationCase> {};

TEST_P(Rotation, FilesHoldTheirLinesAndNoMore) {
    const RotationCase& c = GetParam();
    // The expected tables rest on this size: three lines make 96 bytes and fit under 100, a fourth
    // would make 128.
    ASSERT_EQ(line(1).size(), 32u);
    testsupport::TempDir dir;
    RotatingLog log(dir / "bridge.log", {100, c.files});
    ASSERT_FALSE(log.open());
    for (int n = 1; n <= c.lines; ++n) {
        ASSERT_FALSE(log.write(line(n))) << n;
    }
    std::vector<std::string> expectedNames;
    for (unsigned g = 0; g < c.generations.size(); ++g) {
        std::string expected;
        for (int n : c.generations[g]) {
            expected += line(n);
        }
        // Reading through generation() ties the contents to the names the log itself gives, with
        // index 0 as the current file.
        EXPECT_EQ(dir.read(log.generation(g).filename().string()), expected) << "generation " << g;
        expectedNames.push_back(log.generation(g).filename().string());
    }
    std::sort(expectedNames.begin(), expectedNames.end());
    // Comparing the whole listing also catches a generation that should have been dropped but is
    // still there. Both sides are sorted, since "bridge.1.log" comes before "bridge.log".
    EXPECT_EQ(filesIn(dir.path()), expectedNames);
}

INSTANTIATE_TEST_SUITE_P(
    RotatingLog, Rotation,
    testing::Values(
        RotationCase{"ExactlyFullStaysOneFile", 5, 3, {{1, 2, 3}}},
        RotationCase{"OneLineOverStartsAFreshFile", 5, 4, {{4}, {1, 2, 3}}},
        RotationCase{"GenerationsMoveUp", 5, 10, {{10}, {7, 8, 9}, {4, 5, 6}, {1, 2, 3}}},
        RotationCase{"OldestGoesWhenAllAreFull", 3, 13, {{13}, {10, 11, 12}, {7, 8, 9}}},
        RotationCase{"OneFileOnlyStartsAgain", 1, 7, {{7}}}),
    [](const testing::TestParamInfo<RotationCase>& param) { return param.param.name; });

TEST(RotatingLog, ALineLongerThanTheCapGetsAFileOfItsOwnWhole) {
    testsupport::TempDir dir;
    RotatingLog log(dir / "bridge.log", {100, 5});
    ASSERT_FALSE(log.open());
    const std::string longLine = "2021/01/27 14:05:09 " + std::string(200, 'x') + "\n";
    ASSERT_FALSE(log.write(line(1)));
    ASSERT_FALSE(log.write(longLine));
    ASSERT_FALSE(log.write(line(2)));
    EXPECT_EQ(dir.read("bridge.log"), line(2));
    EXPECT_EQ(dir.read("bridge.1.log"), longLine);
    EXPECT_EQ(dir.read("bridge.2.log"), line(1));
}

TEST(RotatingLog, ARestartContinuesTheFileAndCountsWhatIsThere) {
    testsupport::TempDir dir;
    dir.write("bridge.log", line(1) + line(2));
    RotatingLog log(dir / "bridge.log", {100, 5});
    ASSERT_FALSE(log.open());
    ASSERT_FALSE(log.write(line(3)));
    ASSERT_FALSE(log.write(line(4)));
    EXPECT_EQ(dir.read("bridge.log"), line(4));
    EXPECT_EQ(dir.read("bridge.1.log"), line(1) + line(2) + line(3));
}

TEST(RotatingLog, AFileThatCannotMoveKeepsEveryLineAndIsTriedAgainAFileLater) {
    testsupport::TempDir dir;
    // A folder that cannot go where the oldest generation is: nothing moves.
    fs::create_directories(dir / "bridge.1.log/in-the-way");
    // With two files, generation 1 is the oldest, and its name is taken by a folder that is not
    // empty, which a file cannot replace.
    RotatingLog log(dir / "bridge.log", {100, 2});
    ASSERT_FALSE(log.open());
    std::string all;
    // Five lines come to 160 bytes, well past the cap; the writes must still succeed and lose
    // nothing.
    for (int n = 1; n <= 5; ++n) {
        ASSERT_FALSE(log.write(line(n))) << n;
        all += line(n);
    }
    EXPECT_EQ(dir.read("bridge.log"), all);
    EXPECT_TRUE(fs::is_directory(dir / "bridge.1.log/in-the-way"));

    // Out of the way: the first try failed at 96 bytes, the next comes only past 196.
    fs::remove_all(dir / "bridge.1.log");
    // 160 + 32 = 192 bytes, still within 196, so this line joins the same file although the way is
    // now clear.
    ASSERT_FALSE(log.write(line(6)));
    all += line(6);
    EXPECT_EQ(dir.read("bridge.log"), all);
    // 192 + 32 = 224 passes 196, so rotation is tried again and the six earlier lines move
    // together.
    ASSERT_FALSE(log.write(line(7)));
    EXPECT_EQ(dir.read("bridge.1.log"), all);
    EXPECT_EQ(dir.read("bridge.log"), line(7));
}

TEST(RotatingLog, ConcurrentWritersLoseAndSplitNoLine) {
    testsupport::TempDir dir;
    // A file holds 4096 / 32 = 128 lines, so the 2000 lines need 16 files. The limit of 100 keeps
    // rotation from dropping any, and a missing line therefore means a lost write.
    RotatingLog log(dir / "bridge.log", {4096, 100});
    ASSERT_FALSE(log.open());
    constexpr int threads = 4;
    constexpr int perThread = 500;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        // The thread index is captured by value because the loop changes it while the threads run;
        // the log is shared by reference. Each thread numbers its own block of 500, so no number
        // is used twice.
        writers.emplace_back([&log, t] {
            for (int i = 0; i < perThread; ++i) {
                (void)log.write(line(t * perThread + i));
            }
        });
    }
    for (auto& w : writers) {
        w.join();
    }
    std::vector<int> seen(threads * perThread, 0);
    for (const std::string& name : filesIn(dir.path())) {
        const std::string text = dir.read(name);
        EXPECT_LE(text.size(), 4096u) << name;
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            ASSERT_NE(end, std::string::npos) << name << " ends inside a line";
            const std::string one = text.substr(start, end + 1 - start);
            const int n = std::stoi(one.substr(25, 6));
            // Rebuilding the line from its number and comparing all of it shows bytes mixed in
            // from another writer, even where the digits still parse.
            EXPECT_EQ(one, line(n));
            ++seen[n];
            start = end + 1;
        }
    }
    for (int n = 0; n < threads * perThread; ++n) {
        // Zero here means a lost line, two or more a line written again.
        EXPECT_EQ(seen[n], 1) << "line " << n;
    }
}

}  // namespace

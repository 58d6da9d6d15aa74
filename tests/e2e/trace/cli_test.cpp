// morva-trace as a program: exit statuses and texts for bad command lines and inputs,
// standard input, and --follow on a file that grows.

#include "tests/e2e/trace/run_trace.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/trace_text.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace tracee2e {
namespace {

using namespace std::string_literals;
using testsupport::Stream;

// Runs morva-trace as a child process and compares its exit status, standard output and standard
// error with exact texts. The file tests build trace records from the times and messages below,
// write them to a temporary directory and pass the path on the command line or through a shell
// redirection. Bad arguments must end with status 2, an unreadable file with 1, and a record cut
// short still with 0. The follow tests keep one process running and wait for the first record's
// line before they touch the file again.
const std::string t1 = "2021-01-27 14:05:09 PM Jan Wed";
const std::string t2 = "2021-01-27 14:05:10 PM Jan Wed";
const std::string balance = R"({"method":"GetBalance","step":0})";
const std::string purchase =
    R"({"method":"Purchase","step":0,"params":{"amount":"4111111111111111","discount":"","facepay":"","merchantId":""}})";
// The mask keeps the first six and last four digits and the length: 16 digits become 411111, six
// stars and 1111.
const std::string purchaseShown =
    R"({"method":"Purchase","step":0,"params":{"amount":"411111******1111","discount":"","facepay":"","merchantId":""}})";

struct BadLine {
    std::vector<std::string> args;
    // Only the middle of the message; the test adds the program name before it and the --help hint
    // after it.
    std::string err;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in BadLine's namespace;
// without it a failing case is shown as raw bytes.
void PrintTo(const BadLine& b, std::ostream* os) {
    *os << b.err;
}

class BadCommandLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadCommandLine, EndsWithStatus2AndSaysWhy) {
    auto run = runTrace(GetParam().args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "morva-trace: " + GetParam().err + "\nTry 'morva-trace --help'.\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadCommandLine,
    ::testing::Values(BadLine{{"--bogus"}, "unknown option '--bogus'"},
                      BadLine{{"--method"}, "option --method needs a value"},
                      BadLine{{"--since", "noon"},
                              "option --since needs YYYY-MM-DD[ HH:MM[:SS]], not 'noon'"}));

TEST(TraceProgram, HelpSaysHowItTellsTheDirection) {
    auto run = runTrace({"--help"});
    EXPECT_EQ(run.status, 0);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(run.out.rfind("Usage: morva-trace [OPTION]... [FILE]...\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\nDirection: \"ECR->terminal\" for a message that is, byte for byte,"),
              std::string::npos);
    EXPECT_EQ(run.err, "");
}

// The line both bridges print for -version, so that one look tells whether they match.
TEST(TraceProgram, VersionPrintsTheBridgesLine) {
    for (const char* spelling : {"-version", "--version"}) {
        auto run = runTrace({spelling});
        EXPECT_EQ(run.status, 0) << spelling;
        EXPECT_EQ(run.out, "version " MORVA_VERSION_TEXT " build " MORVA_BUILD_ID_TEXT "\n")
            << spelling;
        EXPECT_EQ(run.err, "") << spelling;
    }
}

class TraceFiles : public ::testing::Test {
  protected:
    std::string write(const std::string& name, const std::string& text) {
        dir_.write(name, text);
        return (dir_ / name).string();
    }
    void append(const std::string& path, const std::string& text) {
        // The temporary stream is flushed and closed at the end of this statement, so a following
        // process can see the bytes as soon as append returns.
        std::ofstream(path, std::ios::binary | std::ios::app) << text;
    }
    testsupport::TempDir dir_{"morva-trace-cli"};
};

TEST_F(TraceFiles, AFileThatCannotBeReadEndsWithStatus1AfterTheOthers) {
    // The s suffix matters: a plain "\0" would be taken as an empty C string and the message would
    // lose its closing 0x00.
    auto good = write("good.log", testsupport::traceRecordText(t1, balance + "\0"s));
    const std::string missing = (dir_ / "missing.log").string();
    auto run = runTrace({missing, good});
    EXPECT_EQ(run.status, 1);
    // With two files named, the line starts with its file's path; the tests that name one file
    // expect no such prefix.
    EXPECT_EQ(run.out, good + ": " + t1 + " ECR->terminal " + balance + "\n");
    EXPECT_EQ(run.err, "morva-trace: " + missing + ": cannot open: No such file or directory\n");
}

TEST_F(TraceFiles, StandardInputWithAndWithoutTheDash) {
    auto path = write("trace.log", testsupport::traceRecordText(t1, purchase + "\0"s));
    const std::string expected = t1 + " ECR->terminal " + purchaseShown + "\n";
    // After -c and the script, sh takes the next arguments as $0 and $1, here the program and the
    // trace file. exec replaces the shell, so the status and output read below are the program's
    // own.
    for (const char* script : {"exec \"$0\" < \"$1\"", "exec \"$0\" - < \"$1\""}) {
        testsupport::ProcessOptions options;
        options.program = "/bin/sh";
        options.args = {"-c", script, traceBinary(), path};
        testsupport::Process process(options);
        auto status = process.waitExit(30s);
        ASSERT_TRUE(status && status->exited) << script;
        EXPECT_EQ(status->code, 0) << script;
        EXPECT_EQ(process.out(), expected) << script;
        EXPECT_EQ(process.err(), "") << script;
    }
}

TEST_F(TraceFiles, ALastRecordCutShortIsShownAndReportedWithStatus0) {
    const std::string whole = testsupport::traceRecordText(t1, balance + "\0"s) +
                              testsupport::traceRecordText(t2, purchase + "\0"s);
    // The cut leaves 76 of the second message's 113 bytes (112 of JSON and the 0x00), ending
    // inside the word "discount".
    auto path = write("trace.log", whole.substr(0, whole.size() - 120));
    auto run = runTrace({path});
    EXPECT_EQ(run.status, 0);
    auto lines = linesWithoutTimes(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0], "ECR->terminal " + balance);
    // The card number lies wholly within the 76 bytes and must be masked although the JSON never
    // closes. The direction falls back to "?", padded to the width of "ECR->terminal".
    EXPECT_EQ(
        lines[1],
        R"(?             {"method":"Purchase","step":0,"params":{"amount":"411111******1111","discoun)");
    EXPECT_EQ(run.err,
              "morva-trace: " + path + ": line 6: the record is cut short after 76 bytes\n");
}

TEST_F(TraceFiles, NoMaskShowsTheCardAndSaysSo) {
    auto path = write("trace.log", testsupport::traceRecordText(t1, purchase + "\0"s));
    auto run = runTrace({"--no-mask", path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, t1 + " ECR->terminal " + purchase + "\n");
    // The warning goes to standard error, so standard output holds nothing but records.
    EXPECT_EQ(run.err, "morva-trace: card data is not masked (--no-mask)\n");
}

// A record appears in the output once it is whole, however the bridge's write is split.
TEST_F(TraceFiles, FollowShowsRecordsAsTheyAreAppended) {
    auto path = write("trace.log", testsupport::traceRecordText(t1, balance + "\0"s));
    auto follow = startTrace({"-f", path});
    ASSERT_TRUE(follow->waitFor(Stream::out, t1 + " ECR->terminal " + balance + "\n", 10s))
        << follow->out();

    const std::string next = testsupport::traceRecordText(t2, purchase + "\0"s);
    append(path, next.substr(0, 50));
    // Waiting from this mark skips the first record's line; it is taken before the rest is
    // appended, so the new line cannot slip in ahead of it.
    const std::size_t mark = follow->mark(Stream::out);
    append(path, next.substr(50));
    ASSERT_TRUE(
        follow->waitFor(Stream::out, t2 + " ECR->terminal " + purchaseShown + "\n", 10s, mark))
        << follow->out();
    // Comparing the whole output also rules out a line for the half-written record and a second
    // copy of either one.
    EXPECT_EQ(follow->out(), t1 + " ECR->terminal " + balance + "\n" + t2 + " ECR->terminal " +
                                 purchaseShown + "\n");
    // A zero timeout only polls: an empty result means the process is still running.
    EXPECT_FALSE(follow->waitExit(0ms)) << "it keeps following";
    EXPECT_EQ(follow->err(), "");
}

// A file that becomes shorter was replaced: it is read again from its start.
TEST_F(TraceFiles, FollowReadsAShorterFileFromItsStart) {
    auto path = write("trace.log", testsupport::traceRecordText(t1, purchase + "\0"s));
    auto follow = startTrace({"--follow", path});
    ASSERT_TRUE(follow->waitFor(Stream::out, t1 + " ECR->terminal " + purchaseShown + "\n", 10s))
        << follow->out();
    const std::size_t mark = follow->mark(Stream::out);
    // The new message has 33 bytes with its 0x00 against 113 before, so the file really shrinks.
    // Swapping the two messages would make it grow and no longer test this case.
    write("trace.log", testsupport::traceRecordText(t2, balance + "\0"s));
    ASSERT_TRUE(follow->waitFor(Stream::out, t2 + " ECR->terminal " + balance + "\n", 10s, mark))
        << follow->out();
    // The two pipes are read apart: the notice may still be on its way.
    const std::string notice =
        "morva-trace: " + path + ": the file became shorter; reading it from its start\n";
    EXPECT_TRUE(follow->waitFor(Stream::err, notice, 10s)) << follow->err();
    EXPECT_EQ(follow->err(), notice);
}

}  // namespace
}  // namespace tracee2e

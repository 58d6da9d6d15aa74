// morva-trace's reading from start to end over in-memory and temporary files: filters,
// masking on and off, and the exit status for each kind of input.

#include "trace/trace_reader.hpp"
#include "bridge/diag/trace.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace std::string_literals;

// Runs the reader as the program would, from arguments to output, error text and exit status. This
// function has the bridge's own writer make a record, then replaces everything before the first CR
// LF, the date line, with a fixed time so that the results repeat. Most tests read one shared
// trace of three such records through run(), which parses the arguments and hands in-memory
// streams to readTraces. The Files tests write temporary files and pass their paths instead.
std::string record(const std::string& time, const std::string& bytes) {
    std::string text = morva::diag::traceRecord(bytes, 0);
    return time + text.substr(text.find("\r\n"));
}

// One record per day, in rising order, so that a bound on a date or a second can cut between them.
const std::string t1 = "2021-01-27 14:05:09 PM Jan Wed";
const std::string t2 = "2021-01-28 09:00:00 AM Jan Thu";
const std::string t3 = "2021-01-29 23:59:59 PM Jan Fri";

// The merchantId has 16 digits and passes the Luhn check (its sum is 30), so it is masked as a
// card number although its member name is not a secret one.
const std::string audit =
    R"({"method":"Audit","step":0,"params":{"merchantId":"4111111111111111"}})";
// errorDescription makes this an answer: a message holding it is shown as terminal->ECR, while the
// same method without it is shown as ECR->terminal.
const std::string answer =
    R"({"method":"Audit","step":0,"params":{"track2":"abc"},"error":false,"errorDescription":""})";
const std::string balance = R"({"method":"GetBalance","step":0})";

const std::string trace =
    record(t1, audit + "\0"s) + record(t2, answer + "\0"s) + record(t3, balance + "\0"s);

struct Run {
    int status;
    std::string out;
    std::string err;
};

// The arguments must parse, since the options are used right after the check. With no file named
// the reader takes "-", which is the in stream here.
Run run(std::vector<std::string> args, const std::string& input = trace) {
    auto line = morva::trace::parseCommandLine(args);
    EXPECT_TRUE(line.options) << line.error;
    std::istringstream in(input);
    std::ostringstream out, err;
    int status = morva::trace::readTraces(*line.options, {in, out, err});
    return {status, out.str(), err.str()};
}

const std::string auditLine =
    t1 + R"( ECR->terminal {"method":"Audit","step":0,"params":{"merchantId":"411111******1111"}})";
const std::string answerLine =
    t2 +
    R"( terminal->ECR {"method":"Audit","step":0,"params":{"track2":"<masked 3 bytes>"},"error":false,"errorDescription":""})";
const std::string balanceLine = t3 + " ECR->terminal " + balance;

TEST(TraceReader, EveryMessageMasked) {
    auto r = run({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, auditLine + "\n" + answerLine + "\n" + balanceLine + "\n");
    EXPECT_EQ(r.err, "");
}

// Both messages of the first record repeat its time. The zero that leads the second record is not
// shown in text form.
TEST(TraceReader, OneLinePerMessageOfARecord) {
    auto r = run({}, record(t1, "{\"a\":1}\0{\"errorDescription\":\"\"}\0"s) +
                         record(t2, "\0{\"method\":\"PingDevice\",\"step\":0}\0"s));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, t1 + " ?             {\"a\":1}\n" + t1 +
                         " terminal->ECR {\"errorDescription\":\"\"}\n" + t2 +
                         " ECR->terminal {\"method\":\"PingDevice\",\"step\":0}\n");
}

// The notice goes to the error stream, so the lines themselves stay as they would be without it.
// The method filter keeps the request and its answer, as both name the method.
TEST(TraceReader, NoMaskSaysSo) {
    auto r = run({"--no-mask", "--method", "Audit"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              t1 + " ECR->terminal " + audit + "\n" + t2 + " terminal->ECR " + answer + "\n");
    EXPECT_EQ(r.err, "morva-trace: card data is not masked (--no-mask)\n");
}

// Masking comes before the hexadecimal: 411111 stays as 34 31 31 31 31 31, six 2a stand for the
// stars, and 1111 follows. The date bound leaves only the first record, so the answer cannot
// affect the search.
TEST(TraceReader, RawIsMaskedToo) {
    auto r = run({"--raw", "--method", "Audit", "--until", "2021-01-27"});
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("34 31 31 31 31 31 2a 2a 2a 2a 2a 2a 31 31 31 31 22 7d 7d 00\n"),
              std::string::npos)
        << r.out;
    // Eight digits in a row would mean that the seventh and eighth had not been masked.
    EXPECT_EQ(r.out.find("34 31 31 31 31 31 31 31"), std::string::npos) << r.out;
}

struct Filter {
    std::vector<std::string> args;
    std::string out;
};

void PrintTo(const Filter& f, std::ostream* os) {
    for (const auto& arg : f.args) {
        *os << arg << ' ';
    }
}

class Filters : public ::testing::TestWithParam<Filter> {};

TEST_P(Filters, ChooseLines) {
    auto r = run(GetParam().args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, GetParam().out);
}

// Method names are matched with letter case. Both bounds are inclusive and are compared at their
// own precision: --until 2021-01-28 keeps the record of 09:00:00 that day, and equal bounds of
// 14:05:09 keep the record of that second. Filters combine, so GetBalance on the 29th is dropped
// by an --until of the 28th.
INSTANTIATE_TEST_SUITE_P(
    Table, Filters,
    ::testing::Values(
        Filter{{"--method", "Audit"}, auditLine + "\n" + answerLine + "\n"},
        Filter{{"--method", "audit"}, ""},
        Filter{{"--since", "2021-01-28"}, answerLine + "\n" + balanceLine + "\n"},
        Filter{{"--until", "2021-01-28"}, auditLine + "\n" + answerLine + "\n"},
        Filter{{"--since", "2021-01-28 09:00:01"}, balanceLine + "\n"},
        Filter{{"--since", "2021-01-27 14:05:09", "--until", "2021-01-27 14:05:09"},
               auditLine + "\n"},
        Filter{{"--method", "GetBalance", "--since", "2021-01-27", "--until", "2021-01-28"}, ""}));

TEST(TraceReader, JsonLines) {
    auto r = run({"--json", "--method", "GetBalance"});
    EXPECT_EQ(
        r.out,
        R"({"time":")" + t3 +
            R"(","direction":"ECR->terminal","text":"{\"method\":\"GetBalance\",\"step\":0}","json":true})"
            "\n");
}

TEST(TraceReader, ALastRecordCutShortIsReadAndReported) {
    // The 20 characters removed are the 7 of the last row with its blank line, the CR LF of the
    // row before, and 11 of that row's characters. That leaves 16 + 12 whole bytes and one lone
    // digit, which is dropped: 28 bytes.
    std::string cut = trace.substr(0, trace.size() - 20);
    auto r = run({}, cut);
    // A cut at the very end is reported but does not fail the run.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, auditLine.size() + answerLine.size() + 2),
              auditLine + "\n" + answerLine + "\n");
    EXPECT_EQ(r.out.substr(auditLine.size() + answerLine.size() + 2),
              t3 + " ?             {\"method\":\"GetBalance\",\"step\n");
    EXPECT_EQ(r.err,
              "morva-trace: standard input: line 16: the record is cut short after 28 bytes\n");
}

// Damage before the end gives status 1, yet the record after it is still printed.
TEST(TraceReader, DamageInsideTheFileFails) {
    auto r = run({}, "junk\r\n" + record(t1, balance + "\0"s));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, t1 + " ECR->terminal " + balance + "\n");
    EXPECT_EQ(r.err, "morva-trace: standard input: line 1: not part of a trace record: junk\n");
}

class Files : public ::testing::Test {
  protected:
    void SetUp() override {}
    // Returns the full path, which serves both as the argument and as the prefix expected in the
    // output.
    std::string write(const std::string& name, const std::string& text) {
        dir_.write(name, text);
        return (dir_ / name).string();
    }
    testsupport::TempDir dir_{"morva-trace-unit"};
};

// The lines follow the order of the arguments.
TEST_F(Files, SeveralFilesNameTheirLines) {
    auto a = write("a.log", record(t1, balance + "\0"s));
    auto b = write("b.log", record(t2, balance + "\0"s));
    auto r = run({a, b});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, a + ": " + t1 + " ECR->terminal " + balance + "\n" + b + ": " + t2 +
                         " ECR->terminal " + balance + "\n");
}

// A directory is refused like a missing file, with the system's own text for each. The file that
// can be read still has its name before its line, so the prefix depends on how many files were
// named, not on how many opened.
TEST_F(Files, AFileThatCannotBeOpenedFailsAndTheOthersAreRead) {
    auto b = write("b.log", record(t2, balance + "\0"s));
    const std::string missing = (dir_ / "missing.log").string();
    auto r = run({missing, dir_.path().string(), b});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, b + ": " + t2 + " ECR->terminal " + balance + "\n");
    EXPECT_EQ(r.err, "morva-trace: " + missing + ": cannot open: No such file or directory\n" +
                         "morva-trace: " + dir_.path().string() +
                         ": cannot open: Is a directory\n");
}

}  // namespace

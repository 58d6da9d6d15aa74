// Trace records read back from the text the trace writer makes, whole, cut short, damaged,
// and in pieces of any size.

#include "trace/trace_record_reader.hpp"
#include "bridge/diag/trace.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using morva::trace::ReadProblem;
using morva::trace::TraceRecord;
using morva::trace::TraceRecordReader;

// Feeds trace text to a TraceRecordReader and compares the records and problems it reports with a
// table. readAll() collects what the two callbacks deliver, and check() compares it field by
// field. Every case is read whole, then byte by byte, then seven bytes at a time, so the reader
// must carry its state across append() calls. The end of the input becomes known only through
// finish(), which has to come last.
const std::string time1 = "2021-01-27 14:05:09 PM Jan Wed";
const std::string time2 = "2021-01-27 14:05:10 PM Jan Wed";

// A record as the bridge writes it, with the time given.
std::string record(const std::string& time, const std::string& bytes) {
    // Everything before the first CR LF is the writer's date line, and it is replaced by the given
    // time.
    std::string text = morva::diag::traceRecord(bytes, 0);
    return time + text.substr(text.find("\r\n"));
}

// Two separate lists: the order of records among themselves is kept, but not whether a problem
// came before or after a record.
struct Read {
    std::vector<TraceRecord> records;
    std::vector<ReadProblem> problems;
};

Read readAll(const std::string& text, std::size_t piece = std::string::npos) {
    Read read;
    TraceRecordReader reader([&](const TraceRecord& r) { read.records.push_back(r); },
                             [&](const ReadProblem& p) { read.problems.push_back(p); });
    // With the default piece the whole text goes in at once: at becomes npos after the first pass,
    // which ends the loop. A piece of 0 would never advance.
    for (std::size_t at = 0; at < text.size(); at += piece) {
        reader.append(std::string_view(text).substr(at, piece));
    }
    reader.finish();
    return read;
}

struct ExpectedRecord {
    std::string time;
    std::string bytes;
    // Lines count from 1, and a record's number is that of its date line.
    std::size_t line;
    bool complete;
};

struct ExpectedProblem {
    std::size_t line;
    std::string text;
    // Set when the input simply stops, which is how a file still being written looks; damage with
    // more text after it leaves this false.
    bool cutShortAtEnd;
};

struct Case {
    const char* name;
    std::string text;
    std::vector<ExpectedRecord> records;
    std::vector<ExpectedProblem> problems;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const std::string frame = "{\"method\":\"Audit\",\"step\":0,\"params\":{\"merchantId\":\"7\"}}\0"s;

class Records : public ::testing::TestWithParam<Case> {
  protected:
    // The sizes are asserted first, as each loop indexes both lists.
    void check(const Read& read) {
        const Case& c = GetParam();
        ASSERT_EQ(read.records.size(), c.records.size());
        for (std::size_t i = 0; i < c.records.size(); ++i) {
            EXPECT_EQ(read.records[i].time, c.records[i].time) << i;
            EXPECT_EQ(read.records[i].bytes, c.records[i].bytes) << i;
            EXPECT_EQ(read.records[i].line, c.records[i].line) << i;
            EXPECT_EQ(read.records[i].complete, c.records[i].complete) << i;
        }
        ASSERT_EQ(read.problems.size(), c.problems.size());
        for (std::size_t i = 0; i < c.problems.size(); ++i) {
            EXPECT_EQ(read.problems[i].line, c.problems[i].line) << i;
            EXPECT_EQ(read.problems[i].text, c.problems[i].text) << i;
            EXPECT_EQ(read.problems[i].cutShortAtEnd, c.problems[i].cutShortAtEnd) << i;
        }
    }
};

TEST_P(Records, ReadWhole) {
    check(readAll(GetParam().text));
}

// Every split of the input gives the same records: one byte at a time and odd pieces.
TEST_P(Records, ReadInPieces) {
    // Single bytes part every CR from its LF and every pair of digits in the middle.
    check(readAll(GetParam().text, 1));
    // Seven is no multiple of the three characters a byte takes in a row, so the cuts fall at
    // shifting places.
    check(readAll(GetParam().text, 7));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Records,
    ::testing::Values(
        Case{"one frame over four lines", record(time1, frame), {{time1, frame, 1, true}}, {}},
        Case{"sixteen bytes on one line",
             record(time1, "0123456789abcdef"),
             {{time1, "0123456789abcdef", 1, true}},
             {}},
        Case{"seventeen bytes on two",
             record(time1, "0123456789abcdefg"),
             {{time1, "0123456789abcdefg", 1, true}},
             {}},
        Case{"an empty record", record(time1, ""), {{time1, "", 1, true}}, {}},
        Case{"two records, line numbers",
             record(time1, frame) + record(time2, "{}"),
             {{time1, frame, 1, true}, {time2, "{}", 7, true}},
             {}},
        Case{"an empty record between two",
             record(time1, "a") + record(time1, "") + record(time2, "b"),
             {{time1, "a", 1, true}, {time1, "", 4, true}, {time2, "b", 7, true}},
             {}},
        Case{"line feeds without carriage returns",
             time1 + "\n7b 7d \n\n" + time2 + "\n00 \n\n",
             {{time1, "{}", 1, true}, {time2, "\0"s, 4, true}},
             {}},
        Case{"only the last line feed missing",
             time1 + "\r\n7b 7d \r\n\r",
             {{time1, "{}", 1, true}},
             {}},
        Case{"cut inside a byte",
             time1 + "\r\n7b 22 6",
             {{time1, "{\"", 1, false}},
             {{1, "the record is cut short after 2 bytes", true}}},
        Case{"cut after a whole line",
             time1 + "\r\n7b 22 6d 65 74 68 6f 64 22 3a 22 50 75 72 63 68 \r\n",
             {{time1, "{\"method\":\"Purch", 1, false}},
             {{1, "the record is cut short after 16 bytes", true}}},
        Case{"cut after the date line",
             time1 + "\r\n",
             {{time1, "", 1, false}},
             {{1, "the record is cut short after 0 bytes", true}}},
        Case{"cut inside the date line",
             record(time1, "a") + "2021-01-27 14:0",
             {{time1, "a", 1, true}},
             {{4, "the file ends inside a date-and-time line", true}}},
        Case{"a line that is no record",
             record(time1, "a") + "hello\r\n" + record(time2, "b"),
             {{time1, "a", 1, true}, {time2, "b", 5, true}},
             {{4, "not part of a trace record: hello", false}}},
        Case{"control bytes in a stray line are shown escaped",
             "\x01\xff\r\n",
             {},
             {{1, "not part of a trace record: \\x01\\xff", false}}},
        Case{"a pair that is not hexadecimal",
             time1 + "\r\n7b zz 7d 7g1 \r\n\r\n",
             {{time1, "{}", 1, true}},
             {{2, "not a byte in hexadecimal: zz", false},
              {2, "not a byte in hexadecimal: 7g1", false}}},
        Case{"half a byte inside the file",
             time1 + "\r\n7b 7\r\n\r\n",
             {{time1, "{", 1, true}},
             {{2, "half a byte at the end: 7", false}}},
        Case{"a record abandoned half-way, then the next",
             time1 + "\r\n7b 22 \r\n" + record(time2, "{}"),
             {{time1, "{\"", 1, false}, {time2, "{}", 3, true}},
             {{1, "the record is cut short after 2 bytes; another begins at line 3", false}}},
        Case{"nothing at all", "", {}, {}}));

}  // namespace

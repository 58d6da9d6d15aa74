#pragma once
// Reads trace records back from the text of a trace file, as it arrives in pieces of any
// size. A record is its date-and-time line, lines of "%02x " byte pairs, and an empty line;
// lines end in CR LF (a lone LF is taken too, as a copy made in text mode has them).
// Memory holds one line and one record at a time, however long the file.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace morva::trace {

struct TraceRecord {
    std::string time;      // the date-and-time line as written
    std::string bytes;     // the bytes the record holds
    std::size_t line = 0;  // where its date-and-time line is, counting from 1
    bool complete = true;  // false: the record stops short of its empty line
};

struct ReadProblem {
    std::size_t line = 0;
    std::string text;  // what is wrong, in English
    // Only the last record stops short, as in a copy taken while the bridge was tracing:
    // everything there was has been read.
    bool cutShortAtEnd = false;
};

class TraceRecordReader {
  public:
    using RecordSink = std::function<void(const TraceRecord&)>;
    using ProblemSink = std::function<void(const ReadProblem&)>;

    TraceRecordReader(RecordSink records, ProblemSink problems)
        : records_(std::move(records)), problems_(std::move(problems)) {}

    void append(std::string_view text);

    // The end of the input: a record still open is delivered as far as it goes, marked
    // incomplete, and reported.
    void finish();

    // Whether a record has begun and not yet ended.
    bool insideRecord() const { return inRecord_; }

  private:
    void takeLine(std::string_view line);
    // A line of byte pairs; the last line of a file cut short may end in half a pair.
    void takeHex(std::string_view line, bool lastOfCutFile);
    void endRecord(bool complete, bool atEnd, std::size_t nextLine);

    RecordSink records_;
    ProblemSink problems_;
    std::string partial_;  // a line without its end yet
    std::size_t lineNumber_ = 0;
    bool inRecord_ = false;
    TraceRecord record_;
};

// "2021-01-27 14:05:09 PM Jan Wed": digits, hyphens, blanks and colons where the trace writer
// puts them; what follows the seconds is not checked.
bool isTimeLine(std::string_view line);

// The start of such a line, as a file copied while the bridge wrote may end with.
bool isTimeLineCutShort(std::string_view line);

}  // namespace morva::trace

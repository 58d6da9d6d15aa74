#include "trace/trace_record_reader.hpp"

#include "trace/hex.hpp"

namespace morva::trace {

namespace {

// A line for a problem report: printable ASCII as it is, the rest as \xNN, at most 40 bytes.
std::string shown(std::string_view line) {
    std::string out;
    for (std::size_t i = 0; i < line.size() && i < 40; ++i) {
        auto b = static_cast<unsigned char>(line[i]);
        if (b >= 0x20 && b < 0x7f) {
            out.push_back(static_cast<char>(b));
        } else {
            appendEscapedByte(out, b);
        }
    }
    if (line.size() > 40) {
        out += "...";
    }
    return out;
}

constexpr std::string_view timeShape = "dddd-dd-dd dd:dd:dd";

// Whether the first n bytes of line have the shape of a time.
bool shapedAsTime(std::string_view line, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (timeShape[i] == 'd' ? !digit : line[i] != timeShape[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool isTimeLine(std::string_view line) {
    return line.size() >= timeShape.size() && shapedAsTime(line, timeShape.size());
}

bool isTimeLineCutShort(std::string_view line) {
    return line.size() < timeShape.size() ? shapedAsTime(line, line.size()) : isTimeLine(line);
}

void TraceRecordReader::append(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            partial_.append(text);
            return;
        }
        if (partial_.empty()) {
            takeLine(text.substr(0, end));
        } else {
            partial_.append(text.substr(0, end));
            std::string line = std::move(partial_);
            partial_.clear();
            takeLine(line);
        }
        text.remove_prefix(end + 1);
    }
}

void TraceRecordReader::finish() {
    if (!partial_.empty()) {
        // The last line stops short of its line end: its whole byte pairs still count.
        std::string line = std::move(partial_);
        partial_.clear();
        ++lineNumber_;
        if (line == "\r" && inRecord_) {
            line.clear();  // only the last line feed is missing: the record is whole
            endRecord(true, false, 0);
        } else if (inRecord_) {
            takeHex(line, true);
        } else if (isTimeLineCutShort(line)) {
            problems_({lineNumber_, "the file ends inside a date-and-time line", true});
        } else {
            problems_({lineNumber_, "not part of a trace record: " + shown(line)});
        }
    }
    if (inRecord_) {
        endRecord(false, true, 0);
    }
}

void TraceRecordReader::takeLine(std::string_view line) {
    ++lineNumber_;
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    if (!inRecord_) {
        if (line.empty()) {
            return;  // the empty line between records, or one more of them
        }
        if (!isTimeLine(line)) {
            problems_({lineNumber_, "not part of a trace record: " + shown(line)});
            return;
        }
        record_ = TraceRecord{std::string(line), {}, lineNumber_, true};
        inRecord_ = true;
        return;
    }
    if (line.empty()) {
        endRecord(true, false, 0);
        return;
    }
    if (isTimeLine(line)) {
        // The record before was abandoned half-way (a failed write); a new one starts here.
        endRecord(false, false, lineNumber_);
        --lineNumber_;
        takeLine(line);
        return;
    }
    takeHex(line, false);
}

void TraceRecordReader::takeHex(std::string_view line, bool lastOfCutFile) {
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        const int high = util::hexValue(line[i]);
        const int low = i + 1 < line.size() ? util::hexValue(line[i + 1]) : -2;
        const bool pairEnds = i + 2 >= line.size() || line[i + 2] == ' ';
        if (low == -2 && high >= 0) {
            if (lastOfCutFile) {
                return;  // the rest of the byte was never written
            }
            problems_({lineNumber_, "half a byte at the end: " + shown(line.substr(i))});
            return;
        }
        if (high < 0 || low < 0 || !pairEnds) {
            std::size_t end = line.find(' ', i);
            end = end == std::string_view::npos ? line.size() : end;
            problems_(
                {lineNumber_, "not a byte in hexadecimal: " + shown(line.substr(i, end - i))});
            i = end;
            continue;
        }
        record_.bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
}

void TraceRecordReader::endRecord(bool complete, bool atEnd, std::size_t nextLine) {
    record_.complete = complete;
    inRecord_ = false;
    if (!complete) {
        std::string text =
            "the record is cut short after " + std::to_string(record_.bytes.size()) + " bytes";
        if (!atEnd) {
            text += "; another begins at line " + std::to_string(nextLine);
        }
        records_(record_);  // its line first, then what is wrong with it
        problems_({record_.line, std::move(text), atEnd});
    } else {
        records_(record_);
    }
    record_ = TraceRecord{};
}

}  // namespace morva::trace

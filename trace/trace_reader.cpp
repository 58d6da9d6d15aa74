/*
 * Reads the trace files one after another and prints the messages that pass the filters. drain
 * feeds chunks of bytes to a TraceRecordReader, which calls back into the Printer with records and
 * problems. One Printer serves all inputs: it holds the current input's name, so startInput must
 * come before that input's bytes, and it remembers whether anything failed for the exit status.
 * With follow the last file is polled after its end until it can no longer be read.
 */
#include "trace/trace_reader.hpp"

#include "trace/card_mask.hpp"
#include "trace/json_text.hpp"
#include "trace/messages.hpp"
#include "trace/trace_record_reader.hpp"
#include "util/std_error.hpp"
#include "util/utf8_path.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace morva::trace {

namespace {

constexpr std::size_t chunkSize = 64 * 1024;

// Keeps a reference to the options, which must outlive it.
class Printer {
  public:
    Printer(const ReaderOptions& options, ReaderStreams streams)
        : options_(options), streams_(streams) {
        lineOptions_.form = options.form;
        lineOptions_.raw = options.raw;
        lineOptions_.showFile = options.files.size() > 1;
    }

    void startInput(std::string name) { name_ = std::move(name); }

    void record(const TraceRecord& record) {
        // The time belongs to the record, so all its messages are shown or dropped together.
        if (!inTimeRange(record.time)) {
            return;
        }
        // Describes the whole record and is the same for each message in it. The test for empty
        // guards back().
        RecordShape shape{record.complete, !record.bytes.empty() && record.bytes.back() == '\0'};
        for (const Message& message : splitMessages(record.bytes)) {
            // Compares two optionals: a message without a method never equals a set filter and is
            // dropped.
            if (options_.method && methodOf(message.bytes) != options_.method) {
                continue;
            }
            // line holds only views, so this string has to live until the line is written. The
            // method and the direction are taken from the unmasked bytes, because masking would
            // break the byte comparison with the bridge's frame.
            const std::string shown = options_.mask ? maskCardData(message.bytes) : message.bytes;
            ShownMessage line{
                name_,          record.time,         directionOf(message.bytes, shape),
                shown,          message.zerosBefore, message.zerosAfter,
                record.complete};
            streams_.out << formatLine(line, lineOptions_);
        }
    }

    void problem(const ReadProblem& problem) {
        streams_.err << "morva-trace: " << name_ << ": line " << problem.line << ": "
                     << problem.text << "\n";
        // A last record that is cut short is reported but leaves the exit status alone.
        if (!problem.cutShortAtEnd) {
            failed_ = true;
        }
    }

    void note(const std::string& what) {
        streams_.err << "morva-trace: " << name_ << ": " << what << "\n";
    }

    void cannotRead(const std::string& why) {
        streams_.err << "morva-trace: " << name_ << ": " << why << "\n";
        failed_ = true;
    }

    bool failed() const { return failed_; }

  private:
    bool inTimeRange(const std::string& time) const {
        // Compares only as many characters as the bound has: with "2021-01-27" every time of that
        // day is equal, so both bounds include it. Text order is time order because the fields
        // have fixed widths, largest first.
        if (options_.since && time.compare(0, options_.since->size(), *options_.since) < 0) {
            return false;
        }
        if (options_.until && time.compare(0, options_.until->size(), *options_.until) > 0) {
            return false;
        }
        return true;
    }

    const ReaderOptions& options_;
    ReaderStreams streams_;
    LineOptions lineOptions_;
    std::string name_;
    bool failed_ = false;
};

// Reads what the stream holds now; false when reading failed for another reason than its end.
bool drain(std::istream& in, TraceRecordReader& reader, std::ostream& out) {
    std::string chunk(chunkSize, '\0');
    // The last read comes up short and sets the stream's fail state, yet gcount still gives its
    // bytes, so they are passed on before the loop ends.
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got != 0) {
            reader.append(std::string_view(chunk.data(), got));
            // Flushed after each chunk, so that lines show up while a file is being followed.
            out.flush();
        }
    }
    return in.eof();
}

// How far reading has got. Not the file's size at that moment: the writer may have added to
// the file, or replaced it, since the last read, and those bytes are still to be read.
std::uintmax_t readOffset(std::ifstream& file) {
    // tellg gives -1 while the fail state of the last read is set.
    file.clear();
    const std::streamoff offset = file.tellg();
    return offset < 0 ? 0 : static_cast<std::uintmax_t>(offset);
}

// --follow: the file as it grows. A file that becomes shorter was replaced: read it anew.
void follow(const std::filesystem::path& path, std::ifstream& file, TraceRecordReader& reader,
            Printer& printer, std::ostream& out) {
    std::error_code ec;
    std::uintmax_t position = readOffset(file);
    for (;;) {
        std::this_thread::sleep_for(followInterval);
        // Asks by path and not through the open stream, which could still belong to a file that
        // was replaced.
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        if (ec) {
            printer.cannotRead("cannot follow any more: " + util::fromStd(ec).message());
            return;
        }
        // The old content is finished first, so that a record left open there does not run into
        // the new bytes. The file is then opened again by its name and read from offset 0.
        if (size < position) {
            printer.note("the file became shorter; reading it from its start");
            reader.finish();
            file.close();
            file.open(path, std::ios::binary);
            position = 0;
        }
        if (size == position) {
            continue;
        }
        // Without this the end reached last time would keep drain from reading. It also wipes the
        // mark of a failed reopening, hence the separate is_open test.
        file.clear();
        if (!file.is_open() || !drain(file, reader, out)) {
            printer.cannotRead("cannot follow any more");
            return;
        }
        position = readOffset(file);
    }
}

}  // namespace

int readTraces(const ReaderOptions& options, ReaderStreams streams) {
    if (!options.mask) {
        streams.err << "morva-trace: card data is not masked (--no-mask)\n";
    }
    Printer printer(options, streams);
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        const std::string& path = options.files[i];
        const bool last = i + 1 == options.files.size();
        const bool standardInput = path == "-";
        printer.startInput(standardInput ? "standard input" : path);
        // A new reader for each input, so nothing unfinished carries over from one file to the
        // next.
        TraceRecordReader reader([&printer](const TraceRecord& r) { printer.record(r); },
                                 [&printer](const ReadProblem& p) { printer.problem(p); });
        if (standardInput) {
            if (!drain(streams.in, reader, streams.out)) {
                printer.cannotRead("cannot read");
            }
            reader.finish();
            continue;
        }
        // The names are UTF-8 (the command line's words are made so on Windows).
        const std::filesystem::path fileName = util::pathFromUtf8(path);
        std::error_code kind;
        // Checked beforehand because on some platforms a directory can be opened as a stream and
        // fails only when read. An error here just counts as "no directory" and is left to the
        // opening below.
        if (std::filesystem::is_directory(fileName, kind)) {
            printer.cannotRead("cannot open: " +
                               std::make_error_code(std::errc::is_a_directory).message());
            continue;
        }
        std::ifstream file(fileName, std::ios::binary);
        if (!file) {
            printer.cannotRead(std::string("cannot open: ") + std::strerror(errno));
            // A failed input does not stop the run; the remaining ones are still read.
            continue;
        }
        if (!drain(file, reader, streams.out)) {
            printer.cannotRead("cannot read");
        }
        if (last && options.follow) {
            // Returns only once the file can no longer be read. Standard input never gets here,
            // since its branch ends with continue.
            follow(fileName, file, reader, printer, streams.out);
        }
        reader.finish();
        streams.out.flush();
    }
    // One failure in any input is enough for 1.
    return printer.failed() ? 1 : 0;
}

}  // namespace morva::trace

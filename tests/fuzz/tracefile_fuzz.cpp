// morva-trace reads trace files that may be cut, damaged or not trace files at all. The first
// input byte seeds how the rest, taken as the text of a trace file, is cut into reads; for
// any text and any cutting:
// - the records and problems are those of the text fed whole;
// - every record's messages, with their 0x00 bytes, are the record's bytes;
// - masking keeps the length of card numbers and only turns digits into '*'; text without a
//   member name to mask keeps its members;
// - the rest of the text, taken as the bytes of one record, comes back whole when written as
//   the bridge writes it and read again;
// - the whole reading, in every output form, ends with status 0 or 1.

#include "bridge/diag/trace.hpp"
#include "fuzz_support.hpp"
#include "trace/card_mask.hpp"
#include "trace/messages.hpp"
#include "trace/trace_reader.hpp"
#include "trace/trace_record_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Read {
    std::vector<morva::trace::TraceRecord> records;
    std::vector<morva::trace::ReadProblem> problems;
};

bool sameRecords(const Read& a, const Read& b) {
    if (a.records.size() != b.records.size() || a.problems.size() != b.problems.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.records.size(); ++i) {
        const auto& x = a.records[i];
        const auto& y = b.records[i];
        if (x.time != y.time || x.bytes != y.bytes || x.line != y.line ||
            x.complete != y.complete) {
            return false;
        }
    }
    for (std::size_t i = 0; i < a.problems.size(); ++i) {
        const auto& x = a.problems[i];
        const auto& y = b.problems[i];
        if (x.line != y.line || x.text != y.text || x.cutShortAtEnd != y.cutShortAtEnd) {
            return false;
        }
    }
    return true;
}

Read readInPieces(std::string_view text, fuzz::Random* random) {
    Read read;
    morva::trace::TraceRecordReader reader(
        [&](const morva::trace::TraceRecord& r) { read.records.push_back(r); },
        [&](const morva::trace::ReadProblem& p) { read.problems.push_back(p); });
    if (random == nullptr) {
        reader.append(text);
    } else {
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t n = std::min<std::size_t>(1 + random->below(40), text.size() - at);
            reader.append(text.substr(at, n));
            at += n;
        }
    }
    reader.finish();
    return read;
}

bool hasSecretName(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return lower.find("track") != std::string::npos || lower.find("hash") != std::string::npos;
}

void checkMasking(std::string_view bytes) {
    auto context = [&] { return "bytes " + fuzz::printable(bytes); };
    const std::string numbers = morva::trace::maskCardNumbers(bytes);
    fuzz::require(numbers.size() == bytes.size(), "card numbers keep their length", context);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        fuzz::require(
            numbers[i] == bytes[i] || (numbers[i] == '*' && bytes[i] >= '0' && bytes[i] <= '9'),
            "only digits become '*'", context);
    }
    if (!hasSecretName(bytes)) {
        fuzz::require(morva::trace::maskSecretMembers(bytes) == bytes,
                      "text without a member name to mask stays", context);
    }
    (void)morva::trace::maskCardData(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto context = [&] { return "text " + fuzz::printable(text); };
    fuzz::Random random(data[0]);

    const Read whole = readInPieces(text, nullptr);
    fuzz::require(sameRecords(whole, readInPieces(text, &random)),
                  "the text in pieces gives the records and problems it gives whole", context);
    for (const auto& record : whole.records) {
        std::string back;
        for (const auto& m : morva::trace::splitMessages(record.bytes)) {
            back += std::string(m.zerosBefore, '\0') + m.bytes + std::string(m.zerosAfter, '\0');
        }
        fuzz::require(back == record.bytes, "the messages and their zeros are the record", context);
        checkMasking(record.bytes);
    }
    checkMasking(text);

    const std::string written = morva::diag::traceRecord(text, 0);
    const Read again = readInPieces(written, &random);
    fuzz::require(again.records.size() == 1 && again.problems.empty() &&
                      again.records[0].bytes == text && again.records[0].complete,
                  "a record as the bridge writes it reads back whole", context);

    const std::string file(text);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--json", "--raw"}, {"--no-mask", "--method", "Purchase"}}) {
        auto line = morva::trace::parseCommandLine(args);
        std::istringstream in(file);
        std::ostringstream out, err;
        const int status = morva::trace::readTraces(*line.options, {in, out, err});
        fuzz::require(status == 0 || status == 1, "the reading ends with 0 or 1", context);
    }
    return 0;
}

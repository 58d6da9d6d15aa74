#include "bridge/records/read.hpp"

#include "bridge/records/json_record_reader.hpp"
#include "bridge/records/lone_surrogates.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <array>
#include <span>
#include <tuple>

namespace morva::records {

namespace {

// The parser descends recursively; this bounds the stack it needs on nested values that
// would otherwise be skipped. Our records are two levels deep.
constexpr std::size_t maxDepth = 200;

boost::json::parse_options parseOptions() {
    boost::json::parse_options options;
    options.max_depth = maxDepth;
    // Invalid bytes are passed through as they are and replaced with U+FFFD by the handler.
    options.allow_invalid_utf8 = true;
    return options;
}

using Parser = boost::json::basic_parser<JsonRecordReader>;

// Where a parse that failed first went wrong: the input is fed again in pieces until the
// parser reports the error, then byte by byte through the piece that held it.
std::size_t errorOffset(std::string_view text) {
    constexpr std::size_t piece = 4096;
    std::size_t pieceStart = 0;
    {
        Parser parser(parseOptions(), std::span<const Field>{});
        boost::system::error_code ec;
        for (; pieceStart < text.size(); pieceStart += piece) {
            std::size_t n = std::min(piece, text.size() - pieceStart);
            parser.write_some(true, text.data() + pieceStart, n, ec);
            if (ec) {
                break;
            }
        }
        if (!ec) {
            return text.size();  // the text ends too early
        }
    }
    Parser parser(parseOptions(), std::span<const Field>{});
    boost::system::error_code ec;
    if (pieceStart != 0) {
        parser.write_some(true, text.data(), pieceStart, ec);
    }
    for (std::size_t i = pieceStart; i < text.size(); ++i) {
        parser.write_some(true, text.data() + i, 1, ec);
        if (ec) {
            return i;
        }
    }
    return text.size();
}

ReadFailure invalidJson(std::string_view what, std::size_t offset) {
    std::string text = "invalid JSON: ";
    text.append(what);
    text.append(" at offset ");
    text.append(std::to_string(offset));
    return ReadFailure{std::move(text)};
}

struct Outcome {
    std::optional<ReadFailure> failure;
    bool malformed = false;      // nothing may be kept
    bool loneSurrogate = false;  // may have failed on an unpaired surrogate escape
};

Outcome parse(std::string_view text, std::span<const Field> fields) {
    Parser parser(parseOptions(), fields);
    boost::system::error_code ec;
    std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (ec) {
        Outcome outcome;
        outcome.malformed = true;
        // The parser reports an unpaired surrogate as one of several errors.
        outcome.loneSurrogate = text.find("\\u") != std::string_view::npos;
        outcome.failure = invalidJson(ec.message(), errorOffset(text));
        return outcome;
    }
    if (used != text.size()) {
        return Outcome{invalidJson("unexpected text after the value", used), true, false};
    }
    return Outcome{parser.handler().typeFailure(), false, false};
}

// Where the reader puts each field of record.
template <class Record>
auto targetsIn(Record& record) {
    return std::apply(
        [&](const auto&... field) {
            return std::array<Field, sizeof...(field)>{
                Field{field.key, &(record.*(field.member))}...};
        },
        Record::fields);
}

template <class Record>
std::optional<ReadFailure> readRecord(std::string_view text, Record& out) {
    Record staged{};
    auto fields = targetsIn(staged);
    Outcome outcome = parse(text, fields);
    if (outcome.loneSurrogate) {
        // A lone surrogate escape is well-formed JSON; it reads as U+FFFD.
        std::string repaired = replaceLoneSurrogates(text);
        if (repaired != text) {
            staged = Record{};
            outcome = parse(repaired, fields);
        }
    }
    out = outcome.malformed ? Record{} : std::move(staged);
    return std::move(outcome.failure);
}

}  // namespace

std::optional<ReadFailure> read(std::string_view text, jsonEntity& out) {
    return readRecord(text, out);
}

std::optional<ReadFailure> read(std::string_view text, jsonEntityCustom& out) {
    return readRecord(text, out);
}

std::optional<ReadFailure> read(std::string_view text, commonResponse& out) {
    return readRecord(text, out);
}

}  // namespace morva::records

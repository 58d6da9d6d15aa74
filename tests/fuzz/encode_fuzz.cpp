// The encoders write ECR and terminal text into every frame. For any bytes:
// - appendQuoted appends one JSON string that is valid UTF-8, holds no control byte and no raw
//   U+2028/U+2029, in the compact form no raw "<", ">" or "&"; read back (by our reader and by
//   Boost.JSON's) it is the text with each invalid byte as U+FFFD;
// - every encoder, on records whose fields are pieces of the input (cut at 0x1f), writes a
//   document with the same properties that reads back as the record with its text repaired.

#include "bridge/records/encode.hpp"
#include "bridge/records/read.hpp"
#include "bridge/records/records.hpp"
#include "fuzz_support.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using morva::records::Escaping;

// A document the bridge writes: valid UTF-8, no control byte, no raw line separator and, in
// the compact form, no raw markup characters.
void checkWritten(std::string_view document, Escaping escaping, std::string_view what) {
    auto detail = [&] { return std::string(what) + " " + fuzz::printable(document); };
    fuzz::require(fuzz::isValidUtf8(document), "written JSON is valid UTF-8", detail);
    fuzz::require(!fuzz::hasControlByte(document), "written JSON holds no control byte", detail);
    fuzz::require(!fuzz::hasLineSeparator(document), "written JSON holds no raw U+2028/U+2029",
                  detail);
    if (escaping == Escaping::compact) {
        fuzz::require(document.find_first_of("<>&") == std::string_view::npos,
                      "compact JSON holds no raw \"<\", \">\" or \"&\"", detail);
    }
}

void checkQuoted(std::string_view text, Escaping escaping) {
    const char* name = escaping == Escaping::compact ? "compact" : "HTML-preserving";
    std::string out = "prefix";
    morva::records::appendQuoted(out, text, escaping);
    auto detail = [&] {
        return std::string(name) + " text " + fuzz::printable(text) + "\n  quoted " +
               fuzz::printable(out);
    };
    fuzz::require(out.starts_with("prefix\"") && out.size() >= 8 && out.back() == '"',
                  "appendQuoted appends one quoted string", detail);
    std::string_view quoted = std::string_view(out).substr(6);
    checkWritten(quoted, escaping, name);

    std::string repaired = fuzz::withReplacements(text);
    morva::records::jsonEntityCustom read;
    std::string document = "{\"data\":" + std::string(quoted) + "}";
    auto failure = morva::records::read(document, read);
    fuzz::require(!failure && read.Data == repaired,
                  "a quoted text reads back with invalid bytes as U+FFFD", [&] {
                      return detail() + "\n  read " + fuzz::printable(read.Data) +
                             (failure ? "\n  " + failure->text : "");
                  });

    boost::system::error_code ec;
    boost::json::value value = boost::json::parse(quoted, ec);
    fuzz::require(
        !ec && value.is_string() &&
            std::string_view(value.get_string().data(), value.get_string().size()) == repaired,
        "Boost.JSON reads a quoted text as the repaired text", detail);
}

// The input cut at 0x1f into the fields of a record.
struct Pieces {
    std::vector<std::string_view> parts;
    std::string_view at(std::size_t i) const { return i < parts.size() ? parts[i] : ""; }
};

Pieces cut(std::string_view input) {
    Pieces pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = input.find('\x1f', start);
        pieces.parts.push_back(input.substr(start, end - start));
        if (end == std::string_view::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

// A step from up to four bytes, so that negative, zero and extreme values all occur.
std::int32_t stepFrom(std::string_view bytes) {
    std::uint32_t bits = 0;
    if (bytes.empty()) {
        return 0;
    }
    std::memcpy(&bits, bytes.data(), std::min<std::size_t>(bytes.size(), sizeof bits));
    return static_cast<std::int32_t>(bits);
}

// Parameters from the pieces after the first three, in pairs.
morva::records::ParamMap paramsFrom(const Pieces& pieces) {
    morva::records::ParamMap params;
    for (std::size_t i = 3; i < pieces.parts.size(); i += 2) {
        params[std::string(pieces.at(i))] = std::string(pieces.at(i + 1));
    }
    return params;
}

// What reading gives for a map written with invalid keys and values: each repaired, and of two
// keys that repair alike the one written later (sorted later) wins.
morva::records::ParamMap repairedParams(const morva::records::ParamMap& params) {
    morva::records::ParamMap out;
    for (const auto& [key, value] : params) {
        out[fuzz::withReplacements(key)] = fuzz::withReplacements(value);
    }
    return out;
}

template <class Record>
Record readBack(const std::string& document, std::string_view what) {
    Record record;
    auto failure = morva::records::read(document, record);
    fuzz::require(!failure, "an encoded record reads without failure", [&] {
        return std::string(what) + " " + fuzz::printable(document) +
               (failure ? "\n  " + failure->text : "");
    });
    return record;
}

void checkEncoders(std::string_view input) {
    Pieces pieces = cut(input);
    std::string method(pieces.at(0));
    std::string text(pieces.at(1));
    std::int32_t step = stepFrom(pieces.at(2));
    morva::records::ParamMap params = paramsFrom(pieces);
    bool error = pieces.parts.size() % 2 == 0;
    std::string repairedMethod = fuzz::withReplacements(method);
    auto detail = [&] { return "input " + fuzz::printable(input); };

    morva::records::jsonEntity entity{method, step, params};
    std::string compact = morva::records::encode(entity);
    checkWritten(compact, Escaping::compact, "jsonEntity");
    auto entityBack = readBack<morva::records::jsonEntity>(compact, "jsonEntity");
    fuzz::require(entityBack.Method == repairedMethod && entityBack.Step == step &&
                      entityBack.Params == repairedParams(params),
                  "a jsonEntity reads back as written", detail);

    std::string preserving = morva::records::encodeHtmlPreserving(entity);
    fuzz::require(preserving.ends_with("}\n"), "the HTML-preserving document ends in a line feed",
                  [&] { return fuzz::printable(preserving); });
    checkWritten(std::string_view(preserving).substr(0, preserving.size() - 1),
                 Escaping::htmlPreserving, "HTML-preserving jsonEntity");
    auto preservingBack =
        readBack<morva::records::jsonEntity>(preserving, "HTML-preserving jsonEntity");
    fuzz::require(preservingBack.Method == repairedMethod && preservingBack.Step == step &&
                      preservingBack.Params == repairedParams(params),
                  "an HTML-preserving jsonEntity reads back as written", detail);

    std::string noParams = morva::records::encode(morva::records::jsonEntityNoParams{method, step});
    checkWritten(noParams, Escaping::compact, "jsonEntityNoParams");
    fuzz::require(noParams.ends_with(",\"step\":" + std::to_string(step) + "}"),
                  "a jsonEntityNoParams ends with its step and has no params member",
                  [&] { return fuzz::printable(noParams); });
    auto noParamsBack = readBack<morva::records::jsonEntity>(noParams, "jsonEntityNoParams");
    fuzz::require(noParamsBack.Method == repairedMethod && noParamsBack.Step == step &&
                      noParamsBack.Params.empty(),
                  "a jsonEntityNoParams reads back as written", detail);

    std::string custom = morva::records::encode(morva::records::jsonEntityCustom{method, text});
    checkWritten(custom, Escaping::compact, "jsonEntityCustom");
    auto customBack = readBack<morva::records::jsonEntityCustom>(custom, "jsonEntityCustom");
    fuzz::require(
        customBack.Method == repairedMethod && customBack.Data == fuzz::withReplacements(text),
        "a jsonEntityCustom reads back as written", detail);

    std::string response =
        morva::records::encode(morva::records::commonResponse{method, step, params, error, text});
    checkWritten(response, Escaping::compact, "commonResponse");
    auto responseBack = readBack<morva::records::commonResponse>(response, "commonResponse");
    fuzz::require(responseBack.Method == repairedMethod && responseBack.Step == step &&
                      responseBack.Params == repairedParams(params) &&
                      responseBack.Error == error &&
                      responseBack.ErrorDescription == fuzz::withReplacements(text),
                  "a commonResponse reads back as written", detail);

    std::string framed = morva::records::frame(compact);
    fuzz::require(
        framed.size() == compact.size() + 1 && framed.starts_with(compact) && framed.back() == '\0',
        "a frame is the document and one 0x00", detail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    checkQuoted(input, Escaping::compact);
    checkQuoted(input, Escaping::htmlPreserving);
    checkEncoders(input);
    return 0;
}

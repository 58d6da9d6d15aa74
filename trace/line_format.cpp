/*
 * Builds the output line for one message, either as aligned text or as one JSON object. In the
 * text form the message passes through escapedText or, with raw, through hexBytes. In the JSON
 * form the strings go through the bridge's own quoting, and the hexadecimal is added when it is
 * asked for or when the text alone would lose bytes.
 */
#include "trace/line_format.hpp"

#include "bridge/records/encode.hpp"
#include "bridge/records/utf8.hpp"
#include "trace/hex.hpp"
#include "trace/json_text.hpp"

namespace morva::trace {

namespace {

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        // A length of 0 marks a byte that starts no valid sequence.
        const std::size_t n = records::utf8SequenceLength(bytes, i);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}

// Must not be less than the longest directionText, or the padding in formatLine would wrap around
// to a huge count.
constexpr std::size_t directionWidth = 13;  // "ECR->terminal", "terminal->ECR"

void appendQuoted(std::string& out, std::string_view text) {
    records::appendQuoted(out, text, records::Escaping::htmlPreserving);
}

}  // namespace

std::string escapedText(std::string_view bytes) {
    const bool json = isJson(bytes);
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // Line feeds are caught here too, which keeps a message on one output line.
        if (b < 0x20 || b == 0x7f) {
            appendEscapedByte(out, b);
            ++i;
            continue;
        }
        // In JSON a backslash already belongs to an escape and stays as it is. In other text it is
        // doubled, so that a written \x0a differs from an escaped line feed byte.
        if (!json && b == '\\') {
            out += "\\\\";
            ++i;
            continue;
        }
        const std::size_t n = records::utf8SequenceLength(bytes, i);
        if (n == 0) {
            appendEscapedByte(out, b);
            // Only one byte is skipped, so a valid sequence right behind a bad byte is still shown
            // as text.
            ++i;
            continue;
        }
        out.append(bytes.substr(i, n));
        i += n;
    }
    return out;
}

std::string hexBytes(std::string_view bytes, std::size_t zerosBefore, std::size_t zerosAfter) {
    std::string out;
    // Two digits and a blank for each byte.
    out.reserve((bytes.size() + zerosBefore + zerosAfter) * 3);
    auto pair = [&out](unsigned char b) {
        // The blank goes in front of every pair but the first, so none is left at the end.
        if (!out.empty()) {
            out.push_back(' ');
        }
        util::appendHexPair(out, b);
    };
    for (std::size_t i = 0; i < zerosBefore; ++i) {
        pair(0);
    }
    for (char c : bytes) {
        pair(static_cast<unsigned char>(c));
    }
    for (std::size_t i = 0; i < zerosAfter; ++i) {
        pair(0);
    }
    return out;
}

std::string formatLine(const ShownMessage& message, const LineOptions& options) {
    std::string out;
    const std::string_view direction = directionText(message.direction);
    if (options.form == OutputForm::text) {
        if (options.showFile) {
            out.append(message.file).append(": ");
        }
        out.append(message.time).push_back(' ');
        out.append(direction);
        // "ECR->terminal" is followed by 13 - 13 + 1 = 1 blank and "?" by 13 - 1 + 1 = 13, so the
        // messages start in the same column.
        out.append(directionWidth - direction.size() + 1, ' ');
        out += options.raw ? hexBytes(message.bytes, message.zerosBefore, message.zerosAfter)
                           : escapedText(message.bytes);
        out.push_back('\n');
        return out;
    }
    out.push_back('{');
    if (options.showFile) {
        out += "\"file\":";
        appendQuoted(out, message.file);
        out.push_back(',');
    }
    out += "\"time\":";
    appendQuoted(out, message.time);
    out += ",\"direction\":";
    appendQuoted(out, direction);
    out += ",\"text\":";
    appendQuoted(out, message.bytes);
    out += ",\"json\":";
    out += isJson(message.bytes) ? "true" : "false";
    // Bytes that are not UTF-8 cannot stand in a JSON string: the hexadecimal keeps them.
    if (options.raw || !isValidUtf8(message.bytes)) {
        // Hexadecimal digits and blanks need no escaping in a JSON string.
        out +=
            ",\"hex\":\"" + hexBytes(message.bytes, message.zerosBefore, message.zerosAfter) + "\"";
    }
    // Written only when false; a line without it stands for a whole record.
    if (!message.complete) {
        out += ",\"complete\":false";
    }
    out += "}\n";
    return out;
}

}  // namespace morva::trace

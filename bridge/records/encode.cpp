#include "bridge/records/encode.hpp"
#include "util/hex.hpp"

#include "bridge/records/fields.hpp"
#include "bridge/records/utf8.hpp"

#include <array>
#include <charconv>

namespace morva::records {

namespace {

// How an ASCII byte is written: as it is, as \u00 and two hex digits, as markup (as it is in
// the HTML-preserving form, else in hex), or as a backslash and the letter in the table.
constexpr char asIs = 0;
constexpr char hexEscape = 'u';
constexpr char markup = 'm';

constexpr std::array<char, 0x80> asciiEscapes = [] {
    std::array<char, 0x80> table{};
    for (std::size_t b = 0; b < 0x20; ++b) {
        table[b] = hexEscape;
    }
    table['"'] = '"';
    table['\\'] = '\\';
    table['\n'] = 'n';
    table['\r'] = 'r';
    table['\t'] = 't';
    table['<'] = markup;
    table['>'] = markup;
    table['&'] = markup;
    return table;
}();

// Whether a byte is written as it is; bytes from 0x80 on are checked as UTF-8 sequences.
bool writtenAsIs(char c, Escaping escaping) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) {
        return false;
    }
    char escape = asciiEscapes[b];
    return escape == asIs || (escape == markup && escaping == Escaping::htmlPreserving);
}

void appendValue(std::string& out, const std::string& text, Escaping escaping) {
    appendQuoted(out, text, escaping);
}

void appendValue(std::string& out, std::int32_t step, Escaping) {
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, step).ptr;
    out.append(digits, end);
}

void appendValue(std::string& out, bool flag, Escaping) {
    out.append(flag ? "true" : "false");
}

void appendValue(std::string& out, const ParamMap& params, Escaping escaping) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, value] : params) {
        if (!first) {
            out.push_back(',');
        }
        first = false;
        appendQuoted(out, key, escaping);
        out.push_back(':');
        appendQuoted(out, value, escaping);
    }
    out.push_back('}');
}

// Every field under its key, in the listed order, also when empty.
template <class Record>
std::string encodeRecord(const Record& record, Escaping escaping) {
    std::string out;
    char separator = '{';
    forEachField(record, [&](std::string_view key, const auto& value) {
        out.push_back(separator);
        separator = ',';
        out.push_back('"');
        out.append(key);
        out.append("\":");
        appendValue(out, value, escaping);
    });
    out.push_back('}');
    return out;
}

}  // namespace

void appendQuoted(std::string& out, std::string_view text, Escaping escaping) {
    out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t run = i;
        while (run < text.size() && writtenAsIs(text[run], escaping)) {
            ++run;
        }
        out.append(text.data() + i, run - i);
        i = run;
        if (i == text.size()) {
            break;
        }
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            char escape = asciiEscapes[b];
            if (escape == hexEscape || escape == markup) {
                out.append("\\u00");
                util::appendHexPair(out, b);
            } else {
                out.push_back('\\');
                out.push_back(escape);
            }
            ++i;
            continue;
        }
        std::size_t n = utf8SequenceLength(text, i);
        if (n == 0) {
            out.append("\\ufffd");
            ++i;
            continue;
        }
        // U+2028 and U+2029 (E2 80 A8 / E2 80 A9) end a line in JavaScript.
        if (n == 3 && b == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
            out.append(static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    out.push_back('"');
}

std::string encode(const jsonEntity& record) {
    return encodeRecord(record, Escaping::compact);
}

std::string encode(const jsonEntityNoParams& record) {
    return encodeRecord(record, Escaping::compact);
}

std::string encode(const jsonEntityCustom& record) {
    return encodeRecord(record, Escaping::compact);
}

std::string encode(const commonResponse& record) {
    return encodeRecord(record, Escaping::compact);
}

std::string encodeHtmlPreserving(const jsonEntity& record) {
    std::string out = encodeRecord(record, Escaping::htmlPreserving);
    out.push_back('\n');
    return out;
}

std::string frame(std::string document) {
    document.push_back('\0');
    return document;
}

}  // namespace morva::records

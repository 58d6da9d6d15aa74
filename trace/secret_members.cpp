/*
 * Replaces the string values of certain members with a note of their length, also where JSON is
 * held inside strings of other JSON. It scans the raw text instead of parsing it, so it also works
 * on messages that are cut short or malformed. The number of backslashes in front of a key's quote
 * gives the nesting depth; this run is passed to the helpers, which accept only quotes of the same
 * depth and decode the value as many times as it was escaped.
 */
#include "trace/card_mask.hpp"

#include "trace/hex.hpp"
#include "util/ascii.hpp"

#include <array>
#include <cstdint>

namespace morva::trace {

namespace {

// Must be in lower case, since only the text's side is lowered in the comparison.
constexpr std::array<std::string_view, 4> secretNames = {"track1", "track2", "track3", "hash"};

bool startsWithIgnoringCase(std::string_view text, std::size_t at, std::string_view name) {
    // The subtraction needs at to be no greater than the text's size; the caller passes the
    // position right behind a quote.
    if (text.size() - at < name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (util::asciiLower(text[at + i]) != name[i]) {
            return false;
        }
    }
    return true;
}

// Backslashes right before position `at`.
std::size_t backslashesBefore(std::string_view text, std::size_t at, std::size_t floor) {
    std::size_t n = 0;
    // The comparison with floor comes first, so the index never drops below floor or wraps below
    // 0.
    while (at > floor + n && text[at - n - 1] == '\\') {
        ++n;
    }
    return n;
}

// JSON held in a string is escaped once more at every level: a quote that opens a key at
// depth d follows 2^d - 1 backslashes.
bool isQuoteRun(std::size_t backslashes) {
    // True for 0, 1, 3, 7 and so on, where adding one carries through every bit. For 2, 2 & 3 = 2,
    // so it is no quote run.
    return (backslashes & (backslashes + 1)) == 0;
}

// At depth d (2^d - 1 = `run` backslashes in front of its quotes) a quote inside the value
// shows 2^(d+1) k + (2^d - 1) backslashes only when it is the closing one.
bool closesAt(std::size_t backslashes, std::size_t run) {
    // With run 0 an even number of backslashes closes. With run 1 the remainder by 4 must be 1, so
    // 1 or 5 close while 3 belong to a quote inside the value.
    return backslashes % (2 * run + 2) == run;
}

// "run" backslashes followed by a quote, at `at`.
bool quoteAt(std::string_view text, std::size_t at, std::size_t run) {
    // Written as a sum, so that an at near the end of the text cannot make a subtraction wrap.
    if (text.size() < at + run + 1) {
        return false;
    }
    for (std::size_t i = 0; i < run; ++i) {
        if (text[at + i] != '\\') {
            return false;
        }
    }
    return text[at + run] == '"';
}

std::size_t skipBlanks(std::string_view text, std::size_t at) {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
        ++at;
    }
    return at;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
}

// Needs exactly four hexadecimal digits at `at`; after a false result value may hold a part of
// them.
bool readHex4(std::string_view text, std::size_t at, std::uint32_t& value) {
    if (text.size() < at + 4) {
        return false;
    }
    value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const int v = util::hexValue(text[at + i]);
        if (v < 0) {
            return false;
        }
        value = value * 16 + static_cast<std::uint32_t>(v);
    }
    return true;
}

// One level of JSON string escapes decoded; what is not a known escape is kept as it is.
std::string unescapeOnce(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        const char e = text[++i];
        switch (e) {
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'u': {
                std::uint32_t cp = 0;
                if (!readHex4(text, i + 1, cp)) {
                    // Without four digits behind it the escape stays as written, and the loop goes
                    // on with the characters after the u.
                    out.append("\\u");
                    break;
                }
                // Leaves i on the last digit; the loop's own step moves past it.
                i += 4;
                std::uint32_t low = 0;
                // The first half of a surrogate pair counts as such only with a second half right
                // behind it.
                if (cp >= 0xd800 && cp < 0xdc00 && text.substr(i + 1, 2) == "\\u" &&
                    readHex4(text, i + 3, low) && low >= 0xdc00 && low < 0xe000) {
                    // For d83d and de00 this is 0x10000 + (0x3d << 10) + 0x200 = 0x1f600.
                    cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
                    i += 6;
                }
                appendUtf8(out, cp);
                break;
            }
            default:
                out.push_back(e);  // \" \\ \/ and anything unknown
        }
    }
    return out;
}

// Counts the bits of a run of the form 2^d - 1: 0 gives 0, 1 gives 1, 3 gives 2.
std::size_t depthOf(std::size_t run) {
    std::size_t depth = 0;
    while (run != 0) {
        run >>= 1;
        ++depth;
    }
    return depth;
}

std::size_t decodedLength(std::string_view written, std::size_t run) {
    std::string value(written);
    // One pass more than the depth, since a plain string at depth 0 is escaped once already. At
    // depth 1 the four characters a\\n become a\n and then an a with a line feed, so 2 bytes.
    for (std::size_t level = 0; level <= depthOf(run); ++level) {
        value = unescapeOnce(value);
    }
    return value.size();
}

// Where the value that opens at `begin` ends: the start of its closing quote's backslashes,
// or the end of the text when it is cut short.
std::size_t valueEnd(std::string_view text, std::size_t begin, std::size_t run) {
    for (std::size_t at = begin; at < text.size(); ++at) {
        if (text[at] == '"') {
            // Counted from begin at the earliest, so the backslashes of the opening quote are left
            // out.
            const std::size_t n = backslashesBefore(text, at, begin);
            if (closesAt(n, run)) {
                return at - n;
            }
        }
    }
    return text.size();
}

}  // namespace

std::string maskSecretMembers(std::string_view text) {
    std::string out;
    std::size_t copied = 0;
    for (std::size_t quote = text.find('"'); quote != std::string_view::npos;
         quote = text.find('"', quote + 1)) {
        if (quote < copied) {
            continue;
        }
        // Looks back only as far as the text not yet copied.
        const std::size_t run = backslashesBefore(text, quote, copied);
        if (!isQuoteRun(run)) {
            continue;
        }
        for (std::string_view name : secretNames) {
            if (!startsWithIgnoringCase(text, quote + 1, name)) {
                continue;
            }
            std::size_t at = quote + 1 + name.size();
            // The key must end here with a quote of the same depth, so "track10" is not taken for
            // "track1".
            if (!quoteAt(text, at, run)) {
                continue;
            }
            at = skipBlanks(text, at + run + 1);
            if (at >= text.size() || text[at] != ':') {
                continue;
            }
            at = skipBlanks(text, at + 1);
            // Only string values are masked; a number, null or object behind the colon stays as it
            // is.
            if (!quoteAt(text, at, run)) {
                continue;
            }
            const std::size_t begin = at + run + 1;
            const std::size_t end = valueEnd(text, begin, run);
            // Copies up to and including the value's opening quote. The text from the value's end
            // on follows with the next match or after the loop.
            out.append(text.substr(copied, begin - copied));
            out.append("<masked " +
                       std::to_string(decodedLength(text.substr(begin, end - begin), run)) +
                       " bytes>");
            copied = end;
            // For a value cut short this is at or beyond the end of the text, where the next find
            // gives npos and ends the loop.
            quote = end + run;  // its closing quote, if any
            break;
        }
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace morva::trace

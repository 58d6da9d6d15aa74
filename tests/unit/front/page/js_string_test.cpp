#include "front/page/js_string.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>

namespace {

struct EscapeCase {
    std::string input;
    std::string escaped;
};

// Names each case in the test list by its expected text, which is plain ASCII.
void PrintTo(const EscapeCase& c, std::ostream* os) {
    *os << c.escaped;
}

class EscapeTable : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTable, GivesExactText) {
    EXPECT_EQ(morva::front::page::escapeJsString(GetParam().input), GetParam().escaped);
}

INSTANTIATE_TEST_SUITE_P(
    HostValues, EscapeTable,
    testing::Values(
        EscapeCase{"127.0.0.1:3000", "127.0.0.1:3000"}, EscapeCase{"[::1]:3000", "[::1]:3000"},
        EscapeCase{"kassa-1.local", "kassa-1.local"}, EscapeCase{"", ""},
        // Quotes and the backslash would end the string or start an escape.
        EscapeCase{"a\"b", "a\\u0022b"}, EscapeCase{"a'b", "a\\u0027b"},
        EscapeCase{"a`b", "a\\u0060b"}, EscapeCase{"a\\b", "a\\u005cb"},
        EscapeCase{"\\\"", "\\u005c\\u0022"},
        // Markup that would end or change the script element.
        EscapeCase{"</script>", "\\u003c/script\\u003e"},
        EscapeCase{"</SCRIPT ", "\\u003c/SCRIPT\\u0020"}, EscapeCase{"<!--", "\\u003c!--"},
        EscapeCase{"-->", "--\\u003e"}, EscapeCase{"<![CDATA[", "\\u003c![CDATA["},
        EscapeCase{"&amp;", "\\u0026amp;"},
        // Line terminators, JavaScript's own ones included.
        EscapeCase{"a\nb", "a\\u000ab"}, EscapeCase{"a\rb", "a\\u000db"},
        EscapeCase{"\xE2\x80\xA8", "\\u2028"}, EscapeCase{"\xE2\x80\xA9", "\\u2029"},
        EscapeCase{"\xC2\x85", "\\u0085"},
        // Control bytes, NUL and DEL.
        EscapeCase{std::string("a\0b", 3), "a\\u0000b"}, EscapeCase{"\x01\x1f", "\\u0001\\u001f"},
        EscapeCase{"\x7f", "\\u007f"}, EscapeCase{"\t", "\\u0009"},
        // Valid UTF-8 becomes escapes; beyond the BMP a surrogate pair.
        EscapeCase{"касса", "\\u043a\\u0430\\u0441\\u0441\\u0430"},
        EscapeCase{"\xF0\x9F\x98\x80", "\\ud83d\\ude00"},
        EscapeCase{"\xF4\x8F\xBF\xBF", "\\udbff\\udfff"},
        // Invalid UTF-8: every byte that starts no valid sequence becomes U+FFFD.
        EscapeCase{"\xFF", "\\ufffd"}, EscapeCase{"\x80", "\\ufffd"},
        EscapeCase{"\xC0\x80", "\\ufffd\\ufffd"},                        // overlong NUL
        EscapeCase{"\xC0\xBC", "\\ufffd\\ufffd"},                        // overlong "<"
        EscapeCase{"\xE0\x80\xBC", "\\ufffd\\ufffd\\ufffd"},             // overlong "<"
        EscapeCase{"\xED\xA0\x80", "\\ufffd\\ufffd\\ufffd"},             // a lone surrogate
        EscapeCase{"\xF4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},  // past U+10FFFF
        EscapeCase{"\xE2\x80", "\\ufffd\\ufffd"},                        // cut short at the end
        EscapeCase{"\xE2\x80<", "\\ufffd\\ufffd\\u003c"},                // cut short before ASCII
        EscapeCase{"\xE2(\xA8", "\\ufffd(\\ufffd"}));

// Undoes \uXXXX escapes (surrogate pairs joined) back into UTF-8.
std::string unescape(const std::string& escaped) {
    std::string out;
    const auto put = [&](std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    };
    for (std::size_t i = 0; i < escaped.size();) {
        if (escaped[i] != '\\') {
            out += escaped[i++];
            continue;
        }
        std::uint32_t unit = std::stoul(escaped.substr(i + 2, 4), nullptr, 16);
        i += 6;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const std::uint32_t low = std::stoul(escaped.substr(i + 2, 4), nullptr, 16);
            i += 6;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        put(unit);
    }
    return out;
}

// Whatever the input, the result is plain printable ASCII in which a backslash only ever
// starts a \uXXXX escape, and none of the characters that end a string or start markup.
void expectInert(const std::string& escaped) {
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        ASSERT_TRUE(c >= 0x21 && c <= 0x7e) << "byte " << i << " of " << escaped;
        ASSERT_EQ(std::string("\"'`<>&\n\r").find(c), std::string::npos) << escaped;
        if (c == '\\') {
            ASSERT_LE(i + 6, escaped.size()) << escaped;
            ASSERT_EQ(escaped[i + 1], 'u') << escaped;
            for (std::size_t k = i + 2; k < i + 6; ++k) {
                ASSERT_TRUE(std::isxdigit(static_cast<unsigned char>(escaped[k]))) << escaped;
            }
        }
    }
}

TEST(EscapeJsString, EveryByteValueComesOutInert) {
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        SCOPED_TRACE(b);
        expectInert(morva::front::page::escapeJsString("x" + one + "y" + one + one));
    }
    // Every two-byte combination with a lead byte, valid or not.
    for (int lead = 0x80; lead < 0x100; ++lead) {
        for (int next = 0; next < 0x100; next += 7) {
            const std::string two{static_cast<char>(lead), static_cast<char>(next)};
            expectInert(morva::front::page::escapeJsString(two));
        }
    }
}

TEST(EscapeJsString, ValidTextComesBackUnchanged) {
    const std::string texts[] = {
        "ws://127.0.0.1:3000/echo",
        "\"</script><script>alert(1)</script>",
        "a\\\"b'c`d",
        "<!--<script>",
        "\xE2\x80\xA8\xE2\x80\xA9\n\r\t",
        "касса №1 \xF0\x9F\x98\x80",
        std::string("nul\0inside", 10),
    };
    for (const std::string& text : texts) {
        const std::string escaped = morva::front::page::escapeJsString(text);
        expectInert(escaped);
        EXPECT_EQ(unescape(escaped), text);
    }
}

}  // namespace

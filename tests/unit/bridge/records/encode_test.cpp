#include "bridge/records/encode.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using morva::records::Escaping;

struct QuotedCase {
    const char* name;
    std::string text;
    std::string compact;         // between the quotes
    std::string htmlPreserving;  // between the quotes
};

std::string quoted(const std::string& text, Escaping escaping) {
    std::string out;
    morva::records::appendQuoted(out, text, escaping);
    return out;
}

TEST(AppendQuoted, WritesEachByteAsTheEncodingsSay) {
    using namespace std::string_literals;
    const QuotedCase cases[] = {
        {"empty", "", "", ""},
        {"plain", "Purchase", "Purchase", "Purchase"},
        {"markup and quote", "<&>\"", R"(\u003c\u0026\u003e\")", R"(<&>\")"},
        {"backslash", R"(a\b)", R"(a\\b)", R"(a\\b)"},
        {"slash stays", "a/b", "a/b", "a/b"},
        {"line feed, return, tab", "\n\r\t", R"(\n\r\t)", R"(\n\r\t)"},
        {"NUL", "a\0b"s, R"(a\u0000b)", R"(a\u0000b)"},
        {"backspace and form feed as \\u00xx", "\b\f", R"(\u0008\u000c)", R"(\u0008\u000c)"},
        {"other control bytes in lowercase hex", "\x01\x0b\x1b\x1f", R"(\u0001\u000b\u001b\u001f)",
         R"(\u0001\u000b\u001b\u001f)"},
        {"DEL stays", "\x7f", "\x7f", "\x7f"},
        {"space stays", " ", " ", " "},
        {"non-ASCII letters stay", "Покупка é", "Покупка é", "Покупка é"},
        {"three- and four-byte characters stay", "€😀", "€😀", "€😀"},
        {"U+2028 and U+2029", "a\u2028b\u2029c", R"(a\u2028b\u2029c)", R"(a\u2028b\u2029c)"},
        {"neighbours of U+2028 stay", "\u2027\u202a\u202f", "\u2027\u202a\u202f",
         "\u2027\u202a\u202f"},
        {"lone continuation byte", "a\x80z", R"(a\ufffdz)", R"(a\ufffdz)"},
        {"lone continuation bytes", "\xbf\x80", R"(\ufffd\ufffd)", R"(\ufffd\ufffd)"},
        {"truncated three-byte sequence", "\xe2\x82z", R"(\ufffd\ufffdz)", R"(\ufffd\ufffdz)"},
        {"truncated sequence at the end", "z\xf0\x9f\x98", R"(z\ufffd\ufffd\ufffd)",
         R"(z\ufffd\ufffd\ufffd)"},
        {"lead byte before ASCII",
         "\xc3"
         "A",
         R"(\ufffdA)", R"(\ufffdA)"},
        {"overlong two-byte slash", "\xc0\xaf", R"(\ufffd\ufffd)", R"(\ufffd\ufffd)"},
        {"overlong three-byte", "\xe0\x80\xaf", R"(\ufffd\ufffd\ufffd)", R"(\ufffd\ufffd\ufffd)"},
        {"overlong four-byte", "\xf0\x82\x82\xac", R"(\ufffd\ufffd\ufffd\ufffd)",
         R"(\ufffd\ufffd\ufffd\ufffd)"},
        {"surrogate U+D800", "\xed\xa0\x80", R"(\ufffd\ufffd\ufffd)", R"(\ufffd\ufffd\ufffd)"},
        {"last before surrogates U+D7FF stays", "\xed\x9f\xbf", "\xed\x9f\xbf", "\xed\x9f\xbf"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", R"(\ufffd\ufffd\ufffd\ufffd)",
         R"(\ufffd\ufffd\ufffd\ufffd)"},
        {"U+10FFFF stays", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        {"bytes that never start a sequence", "\xf5\xff\xfe", R"(\ufffd\ufffd\ufffd)",
         R"(\ufffd\ufffd\ufffd)"},
        {"U+FFFD itself stays", "\xef\xbf\xbd", "\xef\xbf\xbd", "\xef\xbf\xbd"},
        {"escapes first and last", "\"ab\\", R"(\"ab\\)", R"(\"ab\\)"},
        {"markup between letters and a character", "ab<€>&", R"(ab\u003c€\u003e\u0026)", "ab<€>&"},
        {"a long plain run before an escape", std::string(300, 'a') + "\n",
         std::string(300, 'a') + R"(\n)", std::string(300, 'a') + R"(\n)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoted(c.text, Escaping::compact), "\"" + c.compact + "\"") << c.name;
        EXPECT_EQ(quoted(c.text, Escaping::htmlPreserving), "\"" + c.htmlPreserving + "\"")
            << c.name;
    }
}

TEST(AppendQuoted, AppendsToWhatIsThere) {
    std::string out = "x";
    morva::records::appendQuoted(out, "y", Escaping::compact);
    EXPECT_EQ(out, "x\"y\"");
}

TEST(Encode, EnvelopeWithEveryParameterInKeyOrder) {
    morva::records::jsonEntity r{
        "Purchase", 0, {{"merchantId", ""}, {"facepay", ""}, {"amount", ""}, {"discount", ""}}};
    EXPECT_EQ(morva::records::encode(r),
              R"({"method":"Purchase","step":0,"params":{"amount":"","discount":"",)"
              R"("facepay":"","merchantId":""}})");
}

TEST(Encode, ParamsSortedInPlainByteOrder) {
    morva::records::jsonEntity r{
        "M", 0, {{"merchantId", "1"}, {"amount", "2"}, {"agreementNum", "3"}}};
    EXPECT_EQ(
        morva::records::encode(r),
        R"({"method":"M","step":0,"params":{"agreementNum":"3","amount":"2","merchantId":"1"}})");

    // Capitals before small letters, a prefix before its extensions, non-ASCII last.
    morva::records::jsonEntity mixed{
        "M", 0, {{"é", "4"}, {"ab", "3"}, {"a", "2"}, {"Z", "1"}, {"z", "5"}, {"", "0"}}};
    EXPECT_EQ(
        morva::records::encode(mixed),
        R"({"method":"M","step":0,"params":{"":"0","Z":"1","a":"2","ab":"3","z":"5","é":"4"}})");
}

TEST(Encode, KeysAndValuesAreEscaped) {
    morva::records::jsonEntity r{"a<b", 0, {{"k\"<", "v&\n"}}};
    EXPECT_EQ(morva::records::encode(r),
              R"({"method":"a\u003cb","step":0,"params":{"k\"\u003c":"v\u0026\n"}})");
}

TEST(Encode, StepAsDecimal) {
    struct Case {
        std::int32_t step;
        const char* text;
    } cases[] = {
        {0, "0"}, {-1, "-1"}, {10, "10"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}};
    for (const auto& c : cases) {
        morva::records::jsonEntityNoParams r{"M", c.step};
        EXPECT_EQ(morva::records::encode(r),
                  std::string(R"({"method":"M","step":)") + c.text + "}");
    }
}

TEST(Encode, EveryRecordWithEveryFieldWhenEmpty) {
    EXPECT_EQ(morva::records::encode(morva::records::jsonEntity{}),
              R"({"method":"","step":0,"params":{}})");
    EXPECT_EQ(morva::records::encode(morva::records::jsonEntityNoParams{}),
              R"({"method":"","step":0})");
    EXPECT_EQ(morva::records::encode(morva::records::jsonEntityCustom{}),
              R"({"method":"","data":""})");
    EXPECT_EQ(morva::records::encode(morva::records::commonResponse{}),
              R"({"method":"","step":0,"params":{},"error":false,"errorDescription":""})");
}

TEST(Encode, FilledRecords) {
    EXPECT_EQ(morva::records::encode(morva::records::jsonEntityNoParams{"PingDevice", 0}),
              R"({"method":"PingDevice","step":0})");
    EXPECT_EQ(
        morva::records::encode(morva::records::jsonEntityCustom{"CustomJSON", R"({"a":"<1>"})"}),
        R"({"method":"CustomJSON","data":"{\"a\":\"\u003c1\u003e\"}"})");
    morva::records::commonResponse reply{"debug", 0, {{"state", "on"}}, true, "Ошибка <1>"};
    EXPECT_EQ(morva::records::encode(reply),
              R"({"method":"debug","step":0,"params":{"state":"on"},"error":true,)"
              R"("errorDescription":"Ошибка \u003c1\u003e"})");
}

TEST(EncodeHtmlPreserving, KeepsMarkupAndEndsWithLineFeed) {
    morva::records::jsonEntity r{"PrintHTML", 0, {{"text", "<b>A&B</b>\u2028\"\x01"}}};
    EXPECT_EQ(morva::records::encodeHtmlPreserving(r),
              "{\"method\":\"PrintHTML\",\"step\":0,\"params\":{\"text\":"
              "\"<b>A&B</b>\\u2028\\\"\\u0001\"}}\n");
    EXPECT_EQ(morva::records::encodeHtmlPreserving(morva::records::jsonEntity{}),
              "{\"method\":\"\",\"step\":0,\"params\":{}}\n");
}

TEST(Frame, AppendsOneNulByte) {
    using namespace std::string_literals;
    EXPECT_EQ(morva::records::frame(R"({"method":"PingDevice","step":0})"),
              "{\"method\":\"PingDevice\",\"step\":0}\0"s);
    EXPECT_EQ(morva::records::frame(""), "\0"s);
    EXPECT_EQ(morva::records::frame(morva::records::encodeHtmlPreserving(
                  morva::records::jsonEntity{"PrintHTML", 0, {}})),
              "{\"method\":\"PrintHTML\",\"step\":0,\"params\":{}}\n\0"s);
}

}  // namespace

// Reading the request envelope: the rules every reading follows.
#include "bridge/records/encode.hpp"
#include "bridge/records/read.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;
using morva::records::jsonEntity;

// A reading that starts from a record holding stale values, to show each reading starts
// fresh.
std::optional<morva::records::ReadFailure> readEntity(const std::string& text, jsonEntity& out) {
    out = jsonEntity{"stale", 7, {{"old", "x"}}};
    return morva::records::read(text, out);
}

struct Success {
    const char* name;
    std::string text;
    jsonEntity expected;
};

TEST(ReadEntity, Successes) {
    const Success cases[] = {
        {"full envelope",
         R"({"method":"Purchase","step":0,"params":{"amount":"100"}})",
         {"Purchase", 0, {{"amount", "100"}}}},
        {"no params", R"({"method":"Purchase","step":0})", {"Purchase", 0, {}}},
        {"empty object", "{}", {}},
        {"top-level null fills nothing", "null", {}},
        {"null surrounded by whitespace", " \t\r\nnull\n", {}},
        {"whitespace around the object",
         " \t\r\n{\"method\" : \"A\" ,\n\"step\":\t1}\r\n ",
         {"A", 1, {}}},
        {"members in any order",
         R"({"params":{"b":"2"},"step":3,"method":"M"})",
         {"M", 3, {{"b", "2"}}}},
        {"capital M", R"({"Method":"Audit"})", {"Audit", 0, {}}},
        {"all capitals",
         R"({"METHOD":"A","STEP":2,"PARAMS":{"Amount":"1"}})",
         {"A", 2, {{"Amount", "1"}}}},
        {"mixed case", R"({"mEtHoD":"A","sTeP":-4})", {"A", -4, {}}},
        {"exact then folded: the later wins", R"({"method":"a","Method":"b"})", {"b", 0, {}}},
        {"folded then exact: the later wins", R"({"Method":"b","method":"a"})", {"a", 0, {}}},
        {"key matched after its escapes are decoded",
         R"({"\u006Dethod":"A","st\u0065p":5})",
         {"A", 5, {}}},
        {"only ASCII letters fold: long s is no s", "{\"\xc5\xbftep\":5}", {}},
        {"key with a blank does not match", R"({"method ":"A"," step":1})", {}},
        {"unknown keys and their values skipped",
         R"({"x":{"y":[1,{"z":null,"method":"no"}],"step":"no"},"method":"A","q":[],)"
         R"("r":"s","t":1.5e3,"u":true,"v":null,"w":{"params":{"a":1}}})",
         {"A", 0, {}}},
        {"empty key ignored", R"({"":"x","method":"A"})", {"A", 0, {}}},
        {"null members leave fields as they were",
         R"({"method":null,"step":null,"params":null})",
         {}},
        {"null after a value keeps the value",
         R"({"method":"A","step":5,"method":null,"step":null})",
         {"A", 5, {}}},
        {"null params removes the map", R"({"params":{"a":"1"},"params":null})", {}},
        {"params after a null params",
         R"({"params":null,"params":{"b":"2"}})",
         {"", 0, {{"b", "2"}}}},
        {"later duplicate wins", R"({"method":"A","step":1,"method":"B","step":2})", {"B", 2, {}}},
        {"repeated params add to the map",
         R"({"params":{"a":"1","b":"2"},"PARAMS":{"b":"3","c":"4"}})",
         {"", 0, {{"a", "1"}, {"b", "3"}, {"c", "4"}}}},
        {"duplicate parameter: the later wins",
         R"({"params":{"a":"1","a":"2"}})",
         {"", 0, {{"a", "2"}}}},
        {"parameter names keep their case",
         R"({"params":{"A":"1","a":"2"}})",
         {"", 0, {{"A", "1"}, {"a", "2"}}}},
        {"empty params", R"({"params":{}})", {}},
        {"empty texts", R"({"method":"","params":{"":""}})", {"", 0, {{"", ""}}}},
        {"step -1", R"({"step":-1})", {"", -1, {}}},
        {"step -0", R"({"step":-0})", {"", 0, {}}},
        {"largest step", R"({"step":2147483647})", {"", INT32_MAX, {}}},
        {"smallest step", R"({"step":-2147483648})", {"", INT32_MIN, {}}},
        {"escapes decoded",
         R"({"method":"\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac"})",
         {"\"\\/\b\f\n\r\tAé€", 0, {}}},
        {"escaped NUL kept", R"({"method":"a\u0000b"})", {"a\0b"s, 0, {}}},
        {"surrogate pair decoded", R"({"method":"\ud83d\ude00"})", {"😀", 0, {}}},
        {"lone leading surrogate", R"({"method":"\ud800x"})", {"\uFFFDx", 0, {}}},
        {"lone trailing surrogate", R"({"method":"\udc00"})", {"\uFFFD", 0, {}}},
        {"leading surrogate before another escape",
         R"({"method":"\uD800\u0041"})",
         {"\uFFFDA", 0, {}}},
        {"two leading surrogates, then a pair",
         R"({"method":"\ud800\ud83d\ude00"})",
         {"\uFFFD😀", 0, {}}},
        {"surrogate escape after an escaped backslash is text",
         R"({"method":"\\ud800"})",
         {R"(\ud800)", 0, {}}},
        {"non-ASCII text as it is",
         R"({"method":"Покупка","params":{"ключ":"значение"}})",
         {"Покупка", 0, {{"ключ", "значение"}}}},
        {"U+2028 raw and escaped", "{\"method\":\"a\u2028b\\u2029\"}", {"a\u2028b\u2029", 0, {}}},
        {"DEL raw", "{\"method\":\"\x7f\"}", {"\x7f", 0, {}}},
        {"invalid UTF-8 in a value, one U+FFFD per byte",
         "{\"method\":\"a\x80z\xe2\x82\"}",
         {"a\uFFFDz\uFFFD\uFFFD", 0, {}}},
        {"overlong, surrogate and beyond U+10FFFF",
         "{\"method\":\"\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\"}",
         {"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", 0, {}}},
        {"invalid UTF-8 in a parameter name and value",
         "{\"params\":{\"k\xff\":\"\xc3\"}}",
         {"", 0, {{"k\uFFFD", "\uFFFD"}}}},
        {"invalid UTF-8 next to an escape",
         "{\"method\":\"\xe2\\u0041\x80\"}",
         {"\uFFFDA\uFFFD", 0, {}}},
        {"invalid UTF-8 in an unknown key", "{\"\xff\":1,\"method\":\"A\"}", {"A", 0, {}}},
    };
    for (const auto& c : cases) {
        jsonEntity out;
        auto failure = readEntity(c.text, out);
        EXPECT_FALSE(failure) << c.name << ": " << failure->text;
        EXPECT_EQ(morva::records::encode(out), morva::records::encode(c.expected)) << c.name;
    }
}

struct Failure {
    const char* name;
    std::string text;
    std::string failure;
    jsonEntity filled;  // what the record holds afterwards
};

TEST(ReadEntity, MalformedTextFillsNothing) {
    const Failure cases[] = {
        {"empty text", "", "invalid JSON: incomplete JSON at offset 0", {}},
        {"only whitespace", "  \n", "invalid JSON: incomplete JSON at offset 3", {}},
        {"unfinished object", R"({"method":"A")", "invalid JSON: incomplete JSON at offset 13", {}},
        {"unfinished string", R"({"method":"A)", "invalid JSON: incomplete JSON at offset 12", {}},
        {"trailing comma", R"({"method":"A",})", "invalid JSON: syntax error at offset 14", {}},
        {"missing colon", R"({"method" "A"})", "invalid JSON: syntax error at offset 10", {}},
        {"single quotes", R"({'method':'A'})", "invalid JSON: syntax error at offset 1", {}},
        {"comment", R"({"method":"A"/**/})", "invalid JSON: syntax error at offset 13", {}},
        {"text after the object",
         R"({"method":"A"} x)",
         "invalid JSON: unexpected text after the value at offset 15",
         {}},
        {"second object",
         R"({"method":"A"}{})",
         "invalid JSON: unexpected text after the value at offset 14",
         {}},
        {"text after null",
         "null,",
         "invalid JSON: unexpected text after the value at offset 4",
         {}},
        {"NUL after the object",
         "{\"method\":\"A\"}\0"s,
         "invalid JSON: unexpected text after the value at offset 14",
         {}},
        {"bare word", "nul", "invalid JSON: incomplete JSON at offset 3", {}},
        {"NaN", R"({"step":NaN})", "invalid JSON: syntax error at offset 8", {}},
        {"leading zero", R"({"step":01})", "invalid JSON: syntax error at offset 9", {}},
        {"plus sign", R"({"step":+1})", "invalid JSON: syntax error at offset 8", {}},
        {"raw line feed in a string",
         "{\"method\":\"a\nb\"}",
         "invalid JSON: syntax error at offset 12",
         {}},
        {"unknown escape", R"({"method":"\x"})", "invalid JSON: syntax error at offset 12", {}},
        {"short unicode escape",
         R"({"method":"\u12"})",
         "invalid JSON: expected hex digit at offset 15",
         {}},
        {"malformed after a wrong type",
         R"({"step":"0",)",
         "invalid JSON: incomplete JSON at offset 12",
         {}},
        {"malformed after a lone surrogate",
         R"({"method":"\ud800"},)",
         "invalid JSON: unexpected text after the value at offset 19",
         {}},
    };
    for (const auto& c : cases) {
        jsonEntity out;
        auto failure = readEntity(c.text, out);
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(failure->text, c.failure) << c.name;
        EXPECT_EQ(morva::records::encode(out), morva::records::encode(c.filled)) << c.name;
    }
}

TEST(ReadEntity, WrongTypesFailButFillTheOtherFields) {
    const Failure cases[] = {
        {"top-level string",
         R"("Purchase")",
         R"(cannot read string "Purchase" into a record (object or null expected))",
         {}},
        {"top-level number",
         "0",
         "cannot read number 0 into a record (object or null expected)",
         {}},
        {"top-level boolean",
         "true",
         "cannot read boolean true into a record (object or null expected)",
         {}},
        {"top-level array",
         R"([{"method":"A"}])",
         "cannot read array into a record (object or null expected)",
         {}},
        {"step as text",
         R"({"method":"A","step":"0"})",
         R"(cannot read string "0" into field "step" (integer expected))",
         {"A", 0, {}}},
        {"step with a fraction",
         R"({"step":1.0})",
         "cannot read number 1.0 into field \"step\" (integer expected)",
         {}},
        {"step with an exponent",
         R"({"step":1e0})",
         "cannot read number 1e0 into field \"step\" (integer expected)",
         {}},
        {"step with a capital exponent",
         R"({"step":-2E+1})",
         "cannot read number -2E+1 into field \"step\" (integer expected)",
         {}},
        {"step just past the range",
         R"({"step":2147483648})",
         "cannot read number 2147483648 into field \"step\" (32-bit integer expected)",
         {}},
        {"step just below the range",
         R"({"step":-2147483649})",
         "cannot read number -2147483649 into field \"step\" (32-bit integer expected)",
         {}},
        {"step past 64 bits",
         R"({"step":18446744073709551616})",
         "cannot read number 18446744073709551616 into field \"step\" (32-bit integer expected)",
         {}},
        {"step past int64 but within uint64",
         R"({"step":9223372036854775808})",
         "cannot read number 9223372036854775808 into field \"step\" (32-bit integer expected)",
         {}},
        {"step as a boolean",
         R"({"step":true})",
         "cannot read boolean true into field \"step\" (integer expected)",
         {}},
        {"step as an object",
         R"({"step":{"a":1}})",
         "cannot read object into field \"step\" (integer expected)",
         {}},
        {"method as a number",
         R"({"method":5})",
         "cannot read number 5 into field \"method\" (string expected)",
         {}},
        {"method as an array",
         R"({"method":["A"],"step":1})",
         "cannot read array into field \"method\" (string expected)",
         {"", 1, {}}},
        {"method as false",
         R"({"method":false})",
         "cannot read boolean false into field \"method\" (string expected)",
         {}},
        {"params as text",
         R"({"params":"a"})",
         R"(cannot read string "a" into field "params" (object expected))",
         {}},
        {"params as an array",
         R"({"params":["a"]})",
         "cannot read array into field \"params\" (object expected)",
         {}},
        {"numeric parameter",
         R"({"method":"Purchase","params":{"amount":100}})",
         R"(cannot read number 100 into parameter "amount" (string expected))",
         {"Purchase", 0, {}}},
        {"fields after the wrong member are filled too",
         R"({"params":{"amount":100,"discount":"5"},"method":"P","step":2})",
         R"(cannot read number 100 into parameter "amount" (string expected))",
         {"P", 2, {{"discount", "5"}}}},
        {"null parameter",
         R"({"params":{"a":null}})",
         R"(cannot read null into parameter "a" (string expected))",
         {}},
        {"boolean parameter",
         R"({"params":{"a":true}})",
         R"(cannot read boolean true into parameter "a" (string expected))",
         {}},
        {"nested object as a parameter",
         R"({"params":{"a":{"b":"c"},"d":"e"}})",
         R"(cannot read object into parameter "a" (string expected))",
         {"", 0, {{"d", "e"}}}},
        {"array as a parameter",
         R"({"params":{"a":["b"]}})",
         R"(cannot read array into parameter "a" (string expected))",
         {}},
        {"the first wrong member is named",
         R"({"step":"x","method":1})",
         R"(cannot read string "x" into field "step" (integer expected))",
         {}},
        {"a folded key is named as the field",
         R"({"STEP":"x"})",
         R"(cannot read string "x" into field "step" (integer expected))",
         {}},
        {"control bytes in the named value are escaped",
         R"({"step":"a\nb\u0001"})",
         R"(cannot read string "a\nb\u0001" into field "step" (integer expected))",
         {}},
        {"a long value is cut",
         R"({"step":")" + std::string(100, 'a') + "\"}",
         "cannot read string \"" + std::string(32, 'a') +
             "\"... into field \"step\" (integer expected)",
         {}},
        {"a long number is cut",
         R"({"method":)" + std::string(100, '9') + "}",
         "cannot read number " + std::string(32, '9') +
             "... into field \"method\" (string expected)",
         {}},
        {"a cut value does not split a character",
         R"({"step":")" + std::string(31, 'a') + "é\"}",
         "cannot read string \"" + std::string(31, 'a') +
             "\"... into field \"step\" (integer expected)",
         {}},
    };
    for (const auto& c : cases) {
        jsonEntity out;
        auto failure = readEntity(c.text, out);
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(failure->text, c.failure) << c.name;
        EXPECT_EQ(morva::records::encode(out), morva::records::encode(c.filled)) << c.name;
    }
}

std::string nested(std::size_t depth) {
    return R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"method":"A"})";
}

TEST(ReadEntity, DeepUnknownValuesWithinTheLimitAreSkipped) {
    jsonEntity out;
    auto failure = morva::records::read(nested(150), out);
    EXPECT_FALSE(failure) << failure->text;
    EXPECT_EQ(out.Method, "A");
}

TEST(ReadEntity, DeeperNestingFailsWithoutExhaustingTheStack) {
    for (std::size_t depth : {1000u, 1000000u}) {
        jsonEntity out;
        auto failure = morva::records::read(nested(depth), out);
        ASSERT_TRUE(failure) << depth;
        EXPECT_EQ(failure->text.rfind("invalid JSON: too deep at offset ", 0), 0u) << failure->text;
        EXPECT_EQ(out.Method, "");
    }
}

TEST(ReadEntity, HugeInputs) {
    std::string method(4 << 20, 'M');
    std::string text = R"({"unknown":")" + std::string(4 << 20, 'u') + R"(","method":")" + method +
                       R"(","params":{)";
    for (int i = 0; i < 20000; ++i) {
        text += "\"k" + std::to_string(i) + "\":\"v\\u0041" + std::to_string(i) + "\",";
    }
    text += R"("last":"x"}})";
    jsonEntity out;
    auto failure = morva::records::read(text, out);
    ASSERT_FALSE(failure) << failure->text;
    EXPECT_EQ(out.Method, method);
    ASSERT_EQ(out.Params.size(), 20001u);
    EXPECT_EQ(morva::records::param(out.Params, "k19999"), "vA19999");

    // The offset of a fault far into a long text.
    text.back() = ',';
    failure = morva::records::read(text, out);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->text,
              "invalid JSON: incomplete JSON at offset " + std::to_string(text.size()));
    text[text.size() - 2] = ']';
    failure = morva::records::read(text, out);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->text,
              "invalid JSON: syntax error at offset " + std::to_string(text.size() - 2));
}

TEST(ReadEntity, MissingParametersReadAsEmptyText) {
    jsonEntity out;
    ASSERT_FALSE(morva::records::read(R"({"method":"Purchase","params":null})", out));
    EXPECT_TRUE(out.Params.empty());
    EXPECT_EQ(morva::records::param(out.Params, "amount"), "");
    ASSERT_FALSE(morva::records::read(R"({"params":{"amount":"1"}})", out));
    EXPECT_EQ(morva::records::param(out.Params, "amount"), "1");
    EXPECT_EQ(morva::records::param(out.Params, "discount"), "");
}

}  // namespace

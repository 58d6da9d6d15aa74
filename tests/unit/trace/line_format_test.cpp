// The lines morva-trace prints, byte for byte.

#include "trace/line_format.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;
using morva::trace::Direction;
using morva::trace::LineOptions;
using morva::trace::OutputForm;
using morva::trace::ShownMessage;

// Checks formatLine and escapedText by comparing whole returned strings with literals, so one
// changed space, key order or line feed fails a case. Each table feeds one parameterised test: a
// Case holds a message, the options and the full line expected, and an EscapeCase holds bytes and
// their shown form. Nothing is read from a file or shared between cases but the constant time and
// option sets.
const std::string time1 = "2021-01-27 14:05:09 PM Jan Wed";

struct Case {
    const char* name;
    ShownMessage message;
    LineOptions options;
    std::string line;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name on failure;
// without it the parameter would be dumped as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class Lines : public ::testing::TestWithParam<Case> {};

TEST_P(Lines, Exactly) {
    EXPECT_EQ(morva::trace::formatLine(GetParam().message, GetParam().options), GetParam().line);
}

// The two flags after the form are raw bytes and the file's name, in that order. They are
// positional, so swapping the fields of LineOptions would still compile and change what these sets
// mean.
const LineOptions text{};
const LineOptions raw{OutputForm::text, true, false};
const LineOptions withFile{OutputForm::text, false, true};
const LineOptions json{OutputForm::jsonLines, false, false};
const LineOptions jsonRaw{OutputForm::jsonLines, true, true};

// In text form the direction fills 13 columns, the width of "ECR->terminal", so "?" is followed by
// 12 spaces of padding and the separating one. An empty raw message keeps that separator before
// the line feed. Raw output writes the counted zeros back: one before and one after "{}" give 00
// 7b 7d 00. In JSON Lines "hex" appears when raw is asked for or when the bytes are not UTF-8, and
// "complete" only when it is false.
INSTANTIATE_TEST_SUITE_P(
    Table, Lines,
    ::testing::Values(
        Case{"to the terminal",
             {"t", time1, Direction::toTerminal, R"({"a":1})", 0, 1, true},
             text,
             time1 + " ECR->terminal {\"a\":1}\n"},
        Case{"from the terminal",
             {"t", time1, Direction::toEcr, "{}", 0, 0, true},
             text,
             time1 + " terminal->ECR {}\n"},
        Case{"unknown, padded",
             {"t", time1, Direction::unknown, "{}", 0, 1, true},
             text,
             time1 + " ?             {}\n"},
        Case{"with the file",
             {"a/trace.log", time1, Direction::unknown, "{}", 0, 1, true},
             withFile,
             "a/trace.log: " + time1 + " ?             {}\n"},
        Case{"hexadecimal with the zeros",
             {"t", time1, Direction::toTerminal, "{}", 1, 1, true},
             raw,
             time1 + " ECR->terminal 00 7b 7d 00\n"},
        Case{"hexadecimal of an empty message",
             {"t", time1, Direction::toEcr, "", 0, 0, true},
             raw,
             time1 + " terminal->ECR \n"},
        Case{"JSON Lines",
             {"t", time1, Direction::toTerminal, R"({"a":"<&>"})", 0, 1, true},
             json,
             R"({"time":")" + time1 +
                 R"(","direction":"ECR->terminal","text":"{\"a\":\"<&>\"}","json":true})"
                 "\n"},
        Case{"JSON Lines of bytes that are not UTF-8",
             {"t", time1, Direction::unknown, "\xff\x01", 0, 1, true},
             json,
             R"({"time":")" + time1 +
                 R"(","direction":"?","text":"\ufffd\u0001","json":false,"hex":"ff 01 00"})"
                 "\n"},
        Case{
            "JSON Lines, raw, several files, cut short",
            {"b.log", time1, Direction::unknown, "{\"m", 0, 0, false},
            jsonRaw,
            R"({"file":"b.log","time":")" + time1 +
                R"(","direction":"?","text":"{\"m","json":false,"hex":"7b 22 6d","complete":false})"
                "\n"}));

struct EscapeCase {
    const char* name;
    std::string bytes;
    std::string shown;
};

void PrintTo(const EscapeCase& c, std::ostream* os) {
    *os << c.name;
}

class Escapes : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escapes, EveryByteCanBeTold) {
    EXPECT_EQ(morva::trace::escapedText(GetParam().bytes), GetParam().shown);
}

// Text that is JSON keeps its own backslashes. In other text a backslash is doubled, so the four
// characters a\x41 minus the "a" cannot be mistaken for an escaped byte 0x41. A lone 0xd0 begins a
// two-byte UTF-8 sequence that never ends, so it is shown as a byte.
INSTANTIATE_TEST_SUITE_P(
    Table, Escapes,
    ::testing::Values(EscapeCase{"JSON as it is", R"({"a":"b\"c\\"})", R"({"a":"b\"c\\"})"},
                      EscapeCase{"Cyrillic kept", "{\"a\":\"Сбой\"}", "{\"a\":\"Сбой\"}"},
                      EscapeCase{"line feed after the document", "{}\n", "{}\\x0a"},
                      EscapeCase{"not JSON: backslash doubled", "a\\x41", "a\\\\x41"},
                      EscapeCase{"not UTF-8", "\xff\xfe ok", "\\xff\\xfe ok"},
                      EscapeCase{"a cut UTF-8 sequence", "\xd0", "\\xd0"},
                      EscapeCase{"control bytes and DEL", "\x01\x1f\x7f", "\\x01\\x1f\\x7f"}));

}  // namespace

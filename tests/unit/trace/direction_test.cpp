// Which way a message went, told from its content and from how its record ends.

#include "trace/direction.hpp"

#include <gtest/gtest.h>

namespace {

using morva::trace::Direction;
using morva::trace::RecordShape;

// The content alone is not enough to tell a direction, so a case pairs the message with the shape
// of its record.
struct Case {
    const char* name;
    std::string message;
    RecordShape shape;
    Direction direction;
};

// Makes GoogleTest show the name of a failing case, not the raw bytes, some of which are not text.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The first flag says that the record is whole, the second that it ended in 0x00.
const RecordShape withZero{true, true};
// Whole but without the 0x00, which marks a terminal message whatever it holds, even nothing.
const RecordShape usbAnswer{true, false};
// The end is missing, so the lack of a 0x00 proves nothing here and the content has to decide.
const RecordShape cutShort{false, false};

class Directions : public ::testing::TestWithParam<Case> {};

TEST_P(Directions, FromContent) {
    EXPECT_EQ(morva::trace::directionOf(GetParam().message, GetParam().shape),
              GetParam().direction);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Directions,
    ::testing::Values(
        Case{
            "a purchase frame",
            R"({"method":"Purchase","step":0,"params":{"amount":"100","discount":"","facepay":"","merchantId":""}})",
            withZero, Direction::toTerminal},
        Case{
            "a purchase without one parameter",
            R"({"method":"Purchase","step":0,"params":{"amount":"100","discount":"","facepay":""}})",
            withZero, Direction::unknown},
        Case{
            "parameters out of order",
            R"({"method":"Purchase","step":0,"params":{"discount":"","amount":"100","facepay":"","merchantId":""}})",
            withZero, Direction::unknown},
        Case{"a blank the encoder does not write",
             R"({"method":"Audit", "step":0,"params":{"merchantId":"7"}})", withZero,
             Direction::unknown},
        Case{"step 1", R"({"method":"Audit","step":1,"params":{"merchantId":"7"}})", withZero,
             Direction::unknown},
        Case{"the probe", R"({"method":"PingDevice","step":0})", withZero, Direction::toTerminal},
        Case{"the identify request",
             R"({"method":"ServiceMessage","step":0,"params":{"msgType":"identify"}})", withZero,
             Direction::toTerminal},
        Case{"a kind that is not forwarded",
             R"({"method":"ServiceMessage","step":0,"params":{"msgType":"debug"}})", withZero,
             Direction::unknown},
        Case{"an ampersand as the encoder writes it",
             R"({"method":"Audit","step":0,"params":{"merchantId":"a\u0026b"}})", withZero,
             Direction::toTerminal},
        Case{"an ampersand as it is",
             R"({"method":"Audit","step":0,"params":{"merchantId":"a&b"}})", withZero,
             Direction::unknown},
        Case{"PrintHTML with its markup and line feed",
             "{\"method\":\"PrintHTML\",\"step\":0,\"params\":{\"html\":\"<b>x</b>\"}}\n", withZero,
             Direction::toTerminal},
        Case{"PrintHTML without the line feed",
             R"({"method":"PrintHTML","step":0,"params":{"html":"<b>x</b>"}})", withZero,
             Direction::unknown},
        Case{
            "an answer",
            R"({"method":"Purchase","step":0,"params":{"code":"00"},"error":false,"errorDescription":""})",
            withZero, Direction::toEcr},
        Case{"an answer with only the description", R"({"errorDescription":"no paper"})", withZero,
             Direction::toEcr},
        Case{"an answer to the probe", R"({"method":"PingDevice","step":0,"error":true})", withZero,
             Direction::toEcr},
        Case{"JSON without answer fields",
             R"({"method":"Audit","step":0,"params":{"result":"ok"}})", withZero,
             Direction::unknown},
        Case{"CustomJSON text", R"({"anything":1})", withZero, Direction::unknown},
        Case{"not JSON", "\xff\x01 raw", withZero, Direction::unknown},
        Case{"a whole record without 0x00 is a terminal message",
             R"({"method":"PingDevice","step":0})", usbAnswer, Direction::toEcr},
        Case{"an empty whole record", "", usbAnswer, Direction::toEcr},
        Case{"a record cut short: the content decides", R"({"method":"Purch)", cutShort,
             Direction::unknown},
        Case{"a record cut short after a whole frame", R"({"method":"PingDevice","step":0})",
             cutShort, Direction::toTerminal}));

// The exact texts matter to whoever reads or searches the output, and an undecided direction has a
// text too, not an empty string.
TEST(DirectionText, Names) {
    EXPECT_EQ(morva::trace::directionText(Direction::toTerminal), "ECR->terminal");
    EXPECT_EQ(morva::trace::directionText(Direction::toEcr), "terminal->ECR");
    EXPECT_EQ(morva::trace::directionText(Direction::unknown), "?");
}

}  // namespace

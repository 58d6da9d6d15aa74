// A record's messages at its 0x00 bytes, the zeros kept count of.

#include "trace/messages.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// Splits records with splitMessages, compares each message's bytes and zero counts with a table,
// then joins them again to show that no byte was lost or moved.
struct Piece {
    std::string bytes;
    std::size_t before;
    std::size_t after;
};

struct Case {
    const char* name;
    std::string record;
    std::vector<Piece> messages;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class Split : public ::testing::TestWithParam<Case> {};

TEST_P(Split, AtZeros) {
    auto messages = morva::trace::splitMessages(GetParam().record);
    // Stops here on a different count, since the loop below indexes both lists by the same i.
    ASSERT_EQ(messages.size(), GetParam().messages.size());
    std::string back;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].bytes, GetParam().messages[i].bytes) << i;
        EXPECT_EQ(messages[i].zerosBefore, GetParam().messages[i].before) << i;
        EXPECT_EQ(messages[i].zerosAfter, GetParam().messages[i].after) << i;
        back += std::string(messages[i].zerosBefore, '\0') + messages[i].bytes +
                std::string(messages[i].zerosAfter, '\0');
    }
    EXPECT_EQ(back, GetParam().record) << "the messages and their zeros are the record";
}

// The first 0x00 after a message ends it. Further zeros count before the next message, so a 00 00
// b 00 gives a (0, 1) and b (1, 1); with no next message they stay with the last one, as in a (0,
// 3). A record with no message bytes, even an empty one, still yields one empty message. The s
// suffix keeps zeros that a plain literal would lose.
INSTANTIATE_TEST_SUITE_P(
    Table, Split,
    ::testing::Values(Case{"a frame", "{}\0"s, {{"{}", 0, 1}}},
                      Case{"a message without its 0x00", "{}", {{"{}", 0, 0}}},
                      Case{"the probe", "\0{\"m\":1}\0"s, {{"{\"m\":1}", 1, 1}}},
                      Case{"two in one read",
                           "{\"a\":1}\0{\"b\":2}\0"s,
                           {{"{\"a\":1}", 0, 1}, {"{\"b\":2}", 0, 1}}},
                      Case{"an empty one between", "a\0\0b\0"s, {{"a", 0, 1}, {"b", 1, 1}}},
                      Case{"zeros at the end", "a\0\0\0"s, {{"a", 0, 3}}},
                      Case{"a lone 0x00", "\0"s, {{"", 0, 1}}}, Case{"nothing", "", {{"", 0, 0}}}));

}  // namespace

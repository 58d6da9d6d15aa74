// What the trace reader hides: card numbers down to six and four digits, track data and
// hashes down to their length, also inside JSON held in strings and in text cut short.

#include "trace/card_mask.hpp"

#include <gtest/gtest.h>

namespace {

using morva::trace::maskCardData;
using morva::trace::maskCardNumbers;
using morva::trace::maskSecretMembers;

// An input and its expected output, used for both tables. Raw strings keep the backslashes of
// nested JSON as they are in the message.
struct Case {
    const char* name;
    std::string text;
    std::string masked;
};

// Found by GoogleTest through the argument's namespace, so a failing case is reported by its name.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// A class of its own for each table, since INSTANTIATE_TEST_SUITE_P ties the values to the suite
// by its name.
class CardNumbers : public ::testing::TestWithParam<Case> {};

TEST_P(CardNumbers, KeepSixAndFour) {
    EXPECT_EQ(maskCardNumbers(GetParam().text), GetParam().masked);
}

// Digits are counted without their separators, which stay in place: "5500-0000-0000-0004" keeps
// 5500-00 and 0004 and loses the six between. From 13 to 19 digits are masked, if the Luhn check
// passes; in a run of 20 no shorter stretch is taken. Single blanks and dashes join groups, but a
// double blank leaves 4 and 12 digits, each too short. A neighbouring number must not hide a card
// number: "100" before the sixteen digits stays and they are masked.
INSTANTIATE_TEST_SUITE_P(
    Table, CardNumbers,
    ::testing::Values(
        Case{"sixteen", "4111111111111111", "411111******1111"},
        Case{"spaces", "4111 1111 1111 1111", "4111 11** **** 1111"},
        Case{"dashes", "5500-0000-0000-0004", "5500-00**-****-0004"},
        Case{"mixed separators", "4111 1111-1111 1111", "4111 11**-**** 1111"},
        Case{"thirteen", "4000000000006", "400000***0006"},
        Case{"nineteen", "6011000000000000001", "601100*********0001"},
        Case{"twelve is too short", "400000000002", "400000000002"},
        Case{"twenty is too long", "40000000000000000002", "40000000000000000002"},
        Case{"Luhn fails", "4111111111111112", "4111111111111112"},
        Case{"double blank splits the groups", "4111  1111 1111 1111", "4111  1111 1111 1111"},
        Case{"inside text", "pan=4111111111111111;", "pan=411111******1111;"},
        Case{"next to letters", "x4111111111111111y", "x411111******1111y"},
        Case{"after a shorter number", "amount 100 4111111111111111",
             "amount 100 411111******1111"},
        Case{"two numbers", "4111111111111111,5500000000000004",
             "411111******1111,550000******0004"},
        Case{"in a JSON string", R"({"merchantId":"4111111111111111"})",
             R"({"merchantId":"411111******1111"})"},
        Case{"in JSON inside a string", R"({"data":"{\"pan\":\"5500 0000 0000 0004\"}"})",
             R"({"data":"{\"pan\":\"5500 00** **** 0004\"}"})"},
        Case{"a date stays", "2021-01-27 14:05:09", "2021-01-27 14:05:09"},
        Case{"a trailing separator stays", "4111111111111111-", "411111******1111-"},
        Case{"cut short after the number", R"({"pan":"4111111111111111)",
             R"({"pan":"411111******1111)"},
        Case{"nothing", "", ""}));

class SecretMembers : public ::testing::TestWithParam<Case> {};

TEST_P(SecretMembers, BecomeTheirLength) {
    EXPECT_EQ(maskSecretMembers(GetParam().text), GetParam().masked);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SecretMembers,
    ::testing::Values(Case{"track2", R"({"track2":"4111111111111111=2512101"})",
                           R"({"track2":"<masked 24 bytes>"})"},
                      Case{"track1 in capitals", R"({"TRACK1":"%B4111^X^25"})",
                           R"({"TRACK1":"<masked 11 bytes>"})"},
                      Case{"track3 among others", R"({"a":"1","track3":"xyz","b":"2"})",
                           R"({"a":"1","track3":"<masked 3 bytes>","b":"2"})"},
                      Case{"hash with blanks around the colon", R"({"hash" : "abcdef"})",
                           R"({"hash" : "<masked 6 bytes>"})"},
                      Case{"escapes count decoded", R"({"track3":"a\"b\\c"})",
                           R"({"track3":"<masked 5 bytes>"})"},
                      Case{"a \\u escape counts its UTF-8 bytes",
                           R"({"hash":"\u00e9\ud83d\ude00"})", R"({"hash":"<masked 6 bytes>"})"},
                      Case{"empty value", R"({"hash":""})", R"({"hash":"<masked 0 bytes>"})"},
                      Case{"in JSON inside a string", R"({"data":"{\"track2\":\"123=45\"}"})",
                           R"({"data":"{\"track2\":\"<masked 6 bytes>\"}"})"},
                      Case{"a quote inside the inner value",
                           R"({"data":"{\"track1\":\"a\\\"b\"}"})",
                           R"({"data":"{\"track1\":\"<masked 3 bytes>\"}"})"},
                      Case{"two levels down", R"({"d":"{\"e\":\"{\\\"hash\\\":\\\"xyz\\\"}\"}"})",
                           R"({"d":"{\"e\":\"{\\\"hash\\\":\\\"<masked 3 bytes>\\\"}\"}"})"},
                      Case{"cut short inside the value", R"({"track2":"4111111111111111=25)",
                           R"({"track2":"<masked 19 bytes>)"},
                      Case{"the name as a value stays", R"({"type":"hash","x":"4"})",
                           R"({"type":"hash","x":"4"})"},
                      Case{"longer names stay", R"({"hashes":"abc","track4":"d","trackData":"e"})",
                           R"({"hashes":"abc","track4":"d","trackData":"e"})"},
                      Case{"a number stays", R"({"hash":123})", R"({"hash":123})"},
                      Case{"not JSON around it", R"(junk "track2":"=99" more)",
                           R"(junk "track2":"<masked 3 bytes>" more)"}));

// The same card number occurs twice. In track2 the whole value goes, 16 + 1 + 2 = 19 bytes, so not
// even six and four digits remain; in pan, which is not a secret member, they do.
TEST(CardData, MembersFirstThenNumbers) {
    EXPECT_EQ(maskCardData(R"({"track2":"4111111111111111=25","pan":"4111111111111111"})"),
              R"({"track2":"<masked 19 bytes>","pan":"411111******1111"})");
}

TEST(CardData, LuhnCheck) {
    // Doubling every second digit from the right and taking 9 off results above 9 gives
    // 3+2+7+7+9+6+7+4+9+9+7 = 70, a multiple of ten. With a last digit of 0 the sum is 67.
    EXPECT_TRUE(morva::trace::passesLuhn("79927398713"));
    EXPECT_FALSE(morva::trace::passesLuhn("79927398710"));
    // An empty sum would be 0 and divide by ten, so no digits at all has to be refused as a case
    // of its own.
    EXPECT_FALSE(morva::trace::passesLuhn(""));
}

}  // namespace

// The two accepted forms of the command line and the value check.

#include "link/serial/command_line.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using morva::link::serial::ComPortChoice;
using Kind = ComPortChoice::Kind;

struct Case {
    std::vector<std::string> words;
    Kind kind;
    std::string portName;
    std::string_view fatalText;
};

TEST(ComPortWords, EachFormGivesItsChoiceOrItsFatalLine) {
    const std::vector<Case> cases = {
        {{}, Kind::search, "", {}},
        {{"-p", "7"}, Kind::given, "COM7", {}},
        {{"-P", "7"}, Kind::given, "COM7", {}},
        {{"-p", "03"}, Kind::given, "COM03", {}},
        {{"-p", "-3"}, Kind::given, "COM-3", {}},
        {{"-p", "+5"}, Kind::given, "COM+5", {}},
        {{"-p", "2147483647"}, Kind::given, "COM2147483647", {}},
        {{"-p", "-2147483648"}, Kind::given, "COM-2147483648", {}},
        {{"-p", "abc"}, Kind::bad, "", morva::link::serial::notIntError},
        {{"-p", "12345678901"}, Kind::bad, "", morva::link::serial::notIntError},
        {{"-p", "2147483648"}, Kind::bad, "", morva::link::serial::notIntError},
        {{"-p", "-2147483649"}, Kind::bad, "", morva::link::serial::notIntError},
        {{"-p", ""}, Kind::bad, "", morva::link::serial::notIntError},
        {{"-p", "-"}, Kind::bad, "", morva::link::serial::notIntError},
        {{"-p", " 5"}, Kind::bad, "", morva::link::serial::notIntError},
        {{"-p", "5 "}, Kind::bad, "", morva::link::serial::notIntError},
        {{"-p", "0x10"}, Kind::bad, "", morva::link::serial::notIntError},
        {{"-p", "1_0"}, Kind::bad, "", morva::link::serial::notIntError},
        {{"-p", "５"}, Kind::bad, "", morva::link::serial::notIntError},
        {{"-p"}, Kind::bad, "", morva::link::serial::usageError},
        {{"7"}, Kind::bad, "", morva::link::serial::usageError},
        {{"-x", "7"}, Kind::bad, "", morva::link::serial::usageError},
        {{"--p", "7"}, Kind::bad, "", morva::link::serial::usageError},
        {{"-p7", "7"}, Kind::bad, "", morva::link::serial::usageError},
        {{"p", "7"}, Kind::bad, "", morva::link::serial::usageError},
        {{"-p", "7", "8"}, Kind::bad, "", morva::link::serial::usageError},
        // The form is judged before the value.
        {{"-x", "abc"}, Kind::bad, "", morva::link::serial::usageError},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& w : c.words) {
            shown += "[" + w + "]";
        }
        ComPortChoice choice = morva::link::serial::readComPortWords(c.words);
        EXPECT_EQ(choice.kind, c.kind) << shown;
        EXPECT_EQ(choice.portName, c.portName) << shown;
        EXPECT_EQ(choice.fatalText, c.fatalText) << shown;
    }
}

}  // namespace

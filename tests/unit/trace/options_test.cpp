// morva-trace's command line: what it accepts and the texts of what it refuses.

#include "trace/options.hpp"

#include <gtest/gtest.h>

namespace {

using morva::trace::parseCommandLine;

// Passes argument lists to parseCommandLine and checks which of its outcomes comes back: options
// to run with, a request for help or the version, or an error text. The options are tested for
// presence before they are read, because they are empty in the refused and version cases. The last
// test calls timeBound directly, the form that --since and --until values must have.
TEST(CommandLine, Defaults) {
    auto line = parseCommandLine({});
    ASSERT_TRUE(line.options);
    EXPECT_EQ(line.options->files, std::vector<std::string>{"-"});
    EXPECT_FALSE(line.options->follow);
    EXPECT_EQ(line.options->form, morva::trace::OutputForm::text);
    EXPECT_FALSE(line.options->raw);
    EXPECT_TRUE(line.options->mask);
    EXPECT_FALSE(line.options->method);
}

// A lone "-" is kept as a file, and "--" ends the options, so the "--json" after it is a file name
// while the earlier one chose the form.
TEST(CommandLine, EveryOption) {
    auto line = parseCommandLine({"-f", "--json", "--raw", "--no-mask", "--method", "Purchase",
                                  "--since", "2021-01-27", "--until", "2021-01-27T14:05", "a.log",
                                  "-", "--", "--json"});
    ASSERT_TRUE(line.options) << line.error;
    const auto& o = *line.options;
    EXPECT_EQ(o.files, (std::vector<std::string>{"a.log", "-", "--json"}));
    EXPECT_TRUE(o.follow);
    EXPECT_EQ(o.form, morva::trace::OutputForm::jsonLines);
    EXPECT_TRUE(o.raw);
    EXPECT_FALSE(o.mask);
    EXPECT_EQ(o.method, "Purchase");
    EXPECT_EQ(o.since, "2021-01-27");
    // The T is turned into a space, which gives the bound the same layout as the start of a
    // record's time.
    EXPECT_EQ(o.until, "2021-01-27 14:05");
}

// -version as the bridges take it, and --version as the other long options are.
TEST(CommandLine, Version) {
    // A file named before it does not matter: the version request leaves the options empty, and
    // the empty error tells it apart from a refusal.
    for (const char* spelling : {"-version", "--version"}) {
        const auto line = parseCommandLine({"a.log", spelling});
        EXPECT_TRUE(line.version) << spelling;
        EXPECT_FALSE(line.options) << spelling;
        EXPECT_EQ(line.error, "") << spelling;
    }
    EXPECT_FALSE(parseCommandLine({"a.log"}).version);
}

TEST(CommandLine, Help) {
    EXPECT_TRUE(parseCommandLine({"--help"}).help);
    EXPECT_TRUE(parseCommandLine({"a.log", "-h"}).help);
    EXPECT_NE(morva::trace::usageText().find("Direction: "), std::string::npos);
}

struct Refusal {
    std::vector<std::string> args;
    std::string error;
};

void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.error;
}

class Refused : public ::testing::TestWithParam<Refusal> {};

// A refusal must leave both options and help unset, so a caller can tell it from the other
// outcomes.
TEST_P(Refused, WithAReason) {
    auto line = parseCommandLine(GetParam().args);
    EXPECT_FALSE(line.options);
    EXPECT_FALSE(line.help);
    EXPECT_EQ(line.error, GetParam().error);
}

// An option that takes a value is refused when it is the last argument. An hour without minutes is
// refused too: "2021-01-27 14" fails where "2021-01-27 14:05" would pass.
INSTANTIATE_TEST_SUITE_P(
    Table, Refused,
    ::testing::Values(Refusal{{"--bogus"}, "unknown option '--bogus'"},
                      Refusal{{"-x", "a.log"}, "unknown option '-x'"},
                      Refusal{{"--method"}, "option --method needs a value"},
                      Refusal{{"a.log", "--since"}, "option --since needs a value"},
                      Refusal{{"--until", "yesterday"},
                              "option --until needs YYYY-MM-DD[ HH:MM[:SS]], not 'yesterday'"},
                      Refusal{
                          {"--since", "2021-01-27 14"},
                          "option --since needs YYYY-MM-DD[ HH:MM[:SS]], not '2021-01-27 14'"}));

// A bound may stop after the day, the minute or the second, and the precision given is kept rather
// than filled up with zeros. Single-digit months, a trailing AM or PM and empty text give no
// value.
TEST(TimeBound, Forms) {
    EXPECT_EQ(morva::trace::timeBound("2021-01-27"), "2021-01-27");
    EXPECT_EQ(morva::trace::timeBound("2021-01-27 14:05"), "2021-01-27 14:05");
    EXPECT_EQ(morva::trace::timeBound("2021-01-27 14:05:09"), "2021-01-27 14:05:09");
    EXPECT_EQ(morva::trace::timeBound("2021-01-27T14:05:09"), "2021-01-27 14:05:09");
    EXPECT_FALSE(morva::trace::timeBound("2021-1-27"));
    EXPECT_FALSE(morva::trace::timeBound("2021-01-27 14:05:09 PM"));
    EXPECT_FALSE(morva::trace::timeBound(""));
}

}  // namespace

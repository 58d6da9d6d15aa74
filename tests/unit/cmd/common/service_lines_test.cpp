/*
 * Checks the lines and exit codes a service leaves behind when it starts and stops. A stop line is
 * made either from a kind of failure, which adds its exit code, or from a plain reason without
 * one. The start line lists the arguments with secret values masked.
 */
#include "cmd/common/service_lines.hpp"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

using morva::diag::FatalKind;

TEST(ServiceLines, EachKindHasItsOwnExitCodeApartFromTheHosts) {
    struct Case {
        FatalKind kind;
        std::uint32_t code;
        const char* stopLine;
    };
    const Case cases[] = {
        {FatalKind::other, 3, "Service stop: failure (exit code 3)"},
        {FatalKind::badArguments, 10, "Service stop: bad arguments (exit code 10)"},
        {FatalKind::terminalNotFound, 11, "Service stop: terminal not found (exit code 11)"},
        {FatalKind::portBusy, 12, "Service stop: port busy (exit code 12)"},
    };
    // A set drops repeats, so its size equals the number of rows only if no two kinds share a
    // code.
    std::set<std::uint32_t> codes;
    for (const Case& c : cases) {
        EXPECT_EQ(morva::cmd::serviceExitCode(c.kind), c.code);
        EXPECT_EQ(morva::cmd::serviceStopLine(c.kind), c.stopLine);
        codes.insert(c.code);
    }
    EXPECT_EQ(codes.size(), std::size(cases));
    // 1 and 2: the host's failed Start and Stop.
    EXPECT_FALSE(codes.count(1) || codes.count(2));
    EXPECT_EQ(morva::cmd::serviceStopLine("stop control"), "Service stop: stop control");
    // An empty reason falls back to the word failure, so the line never ends at the colon.
    EXPECT_EQ(morva::cmd::serviceStopLine(""), "Service stop: failure");
}

TEST(ServiceLines, ArgumentsWithoutSecrets) {
    struct Case {
        std::vector<std::string> words;
        const char* text;
    };
    // The option's name stays readable and only its value becomes ***, in both spellings. A word
    // that is empty or holds a space or quote is put in quotes, with inner quotes escaped, so word
    // borders remain visible.
    const Case cases[] = {
        {{"-ip", "192.0.2.1", "-port", "2000"}, "-ip 192.0.2.1 -port 2000"},
        {{"-p", "5"}, "-p 5"},
        {{"-allow-host", "till 1", "-x=\"q\""}, "-allow-host \"till 1\" \"-x=\\\"q\\\"\""},
        {{"-tls-key-pass", "hunter2", "-ip", "10.0.0.5"}, "-tls-key-pass *** -ip 10.0.0.5"},
        {{"--token=abc", "-secret", "s", "-wsp", "3000"}, "--token=*** -secret *** -wsp 3000"},
        // A secret's option followed straight by another option has no value to hide.
        {{"-token", "-ip", "1.2.3.4"}, "-token -ip 1.2.3.4"},
        {{""}, "\"\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(morva::cmd::argumentsText(c.words), c.text);
    }
    EXPECT_EQ(
        morva::cmd::serviceStartLine("morva-json-eth", "1.0", "27012021", {"-ip", "10.0.0.5"}),
        "Service start: morva-json-eth version 1.0 build 27012021, arguments: -ip 10.0.0.5");
    // An empty list is written as none.
    EXPECT_EQ(morva::cmd::serviceStartLine("morva-json-usb", "1.0", "27012021", {}),
              "Service start: morva-json-usb version 1.0 build 27012021, arguments: none");
}

}  // namespace

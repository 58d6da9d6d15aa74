/*
 * Runs parseOptions on lists of words and checks the options it fills, the exit status and what it
 * writes to the error stream. No exit status means the program may go on; a mistake or a call for
 * help gives 2 and prints the usage. Common options arrive in the nested common part, the
 * program's own beside it. Unlike extractCommonOptions, which searches all words, this parser
 * reads from the left and stops at the first word that is no option.
 */
#include "cmd/morva-json-eth/options.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using morva::cmd::eth::parseOptions;

// Keeps the result and the error text of one run together, so a test can check that a good line
// printed nothing.
struct Parsed {
    morva::cmd::eth::ParsedOptions result;
    std::string err;
};

// Each call has a stream of its own, so no text is left over from an earlier run.
Parsed parse(std::vector<std::string> args) {
    std::ostringstream err;
    auto result = parseOptions(args, err);
    return {result, err.str()};
}

// The address has no default and comes out empty, while both ports have one. The usage text below
// states the same two port numbers, so a changed default has to be changed there too.
TEST(EthOptions, DefaultsWithNoArguments) {
    auto p = parse({});
    EXPECT_FALSE(p.result.exitStatus);
    EXPECT_EQ(p.result.options.ip, "");
    EXPECT_EQ(p.result.options.port, "2000");
    EXPECT_EQ(p.result.options.wsp, "3000");
    EXPECT_EQ(p.err, "");
}

TEST(EthOptions, AcceptedForms) {
    struct Case {
        std::vector<std::string> args;
        std::string ip, port, wsp;
    };
    // An option that needs a value takes the next word whatever it looks like: -ip -port makes the
    // address "-port". Only the option's own word is split at an equals sign, so a=b stays whole
    // as a value. An empty value is kept and replaces the default, and of two -wsp the last one
    // counts. A single dash is a non-option and ends the reading.
    const std::vector<Case> cases = {
        {{"-ip", "10.0.0.5"}, "10.0.0.5", "2000", "3000"},
        {{"-ip=10.0.0.5", "-port=2001", "-wsp=8080"}, "10.0.0.5", "2001", "8080"},
        {{"--ip", "10.0.0.5", "--wsp=8080"}, "10.0.0.5", "2000", "8080"},
        {{"-port", ""}, "", "", "3000"},
        {{"-ip="}, "", "2000", "3000"},
        {{"-ip", "a=b"}, "a=b", "2000", "3000"},
        {{"-ip", "-port"}, "-port", "2000", "3000"},
        {{"-wsp", "1", "-wsp", "2"}, "", "2000", "2"},
        // Reading stops at the first non-option and after "--"; the rest is ignored.
        {{"-ip", "1.2.3.4", "extra", "-bogus"}, "1.2.3.4", "2000", "3000"},
        {{"--", "-ip", "1.2.3.4"}, "", "2000", "3000"},
        {{"-", "-ip", "1.2.3.4"}, "", "2000", "3000"},
        {{"-port", "7", "--", "-wsp", "9"}, "", "7", "3000"},
    };
    for (const auto& c : cases) {
        auto p = parse(c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_FALSE(p.result.exitStatus);
        // Ignored words are dropped without a warning, so the error stream must stay empty even
        // for the rows with extra words.
        EXPECT_EQ(p.err, "");
        EXPECT_EQ(p.result.options.ip, c.ip);
        EXPECT_EQ(p.result.options.port, c.port);
        EXPECT_EQ(p.result.options.wsp, c.wsp);
    }
}

// The whole text is compared, so adding an option, moving it or changing its wording fails here.
// The error tests call usageText themselves and would not notice such a change.
TEST(EthOptions, UsageListsTheOptionsWithUsageAndDefaults) {
    EXPECT_EQ(morva::cmd::eth::usageText(),
              "Usage of morva-json-eth:\n"
              "  -ip value\n"
              "        IP address\n"
              "  -port value\n"
              "        TCP port (default \"2000\")\n"
              "  -wsp value\n"
              "        WebSocket port (default \"3000\")\n"
              "  -bind value\n"
              "        IP address to listen on (default: all local addresses)\n"
              "  -allow-host value\n"
              "        host name a browser may reach the bridge by (repeatable)\n"
              "  -allow-origin value\n"
              "        http[s]://HOST[:PORT] of a page elsewhere that may open /echo (repeatable)\n"
              "  -key-file value\n"
              "        file holding the access key that /echo and the page require\n"
              "  -status value\n"
              "        ADDRESS:PORT of the status listener\n"
              "  -hold-answers value\n"
              "        seconds (1-3600) to keep terminal messages for an ECR that is away "
              "(default: off)\n"
              "  -tls-cert value\n"
              "        PEM certificate file (the chain may follow): the port answers TLS too\n"
              "  -tls-key value\n"
              "        PEM file of the certificate's unencrypted key\n"
              "  -tls-only\n"
              "        with -tls-cert: plain connections from this machine only\n"
              "  -tls-auto\n"
              "        TLS with a local authority and certificate kept in the working directory\n"
              "  -trace-limit value\n"
              "        bytes trace.log may reach before it becomes trace.log.1 (default 67108864)\n"
              "  -send-limit value\n"
              "        seconds a message to the ECR may wait for it to read before the session "
              "ends (default 20)\n"
              "  -version\n"
              "        print the version and exit\n");
}

TEST(EthOptions, CommonOptionsStandAmongTheOwnOnes) {
    struct Case {
        std::vector<std::string> args;
        std::string ip, wsp;
        std::optional<std::string> bind;
        std::vector<std::string> allowHosts;
        std::optional<std::string> status;
        bool version;
    };
    const std::vector<Case> cases = {
        {{}, "", "3000", std::nullopt, {}, std::nullopt, false},
        {{"-bind", "127.0.0.1", "-ip", "10.0.0.5"},
         "10.0.0.5",
         "3000",
         "127.0.0.1",
         {},
         std::nullopt,
         false},
        {{"--bind=::1", "-wsp", "8080"}, "", "8080", "::1", {}, std::nullopt, false},
        {{"-allow-host", "pos.example", "-allow-host=Till.Shop", "-ip", "1.2.3.4"},
         "1.2.3.4",
         "3000",
         std::nullopt,
         {"pos.example", "Till.Shop"},
         std::nullopt,
         false},
        {{"-status", "127.0.0.1:9100"}, "", "3000", std::nullopt, {}, "127.0.0.1:9100", false},
        {{"-version"}, "", "3000", std::nullopt, {}, std::nullopt, true},
        {{"--version", "-ip", "1.2.3.4"}, "1.2.3.4", "3000", std::nullopt, {}, std::nullopt, true},
        // A value may look like an option; reading still stops at the first non-option.
        {{"-bind", "-ip"}, "", "3000", "-ip", {}, std::nullopt, false},
        {{"-ip", "1.2.3.4", "x", "-bind", "127.0.0.1"},
         "1.2.3.4",
         "3000",
         std::nullopt,
         {},
         std::nullopt,
         false},
        {{"--", "-version"}, "", "3000", std::nullopt, {}, std::nullopt, false},
        {{"-hold-answers", "60", "-ip", "1.2.3.4"},
         "1.2.3.4",
         "3000",
         std::nullopt,
         {},
         std::nullopt,
         false},
    };
    for (const auto& c : cases) {
        auto p = parse(c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_FALSE(p.result.exitStatus);
        EXPECT_EQ(p.err, "");
        // The program's own options are checked beside the common ones, since a common option that
        // took one word too many or too few would spoil its neighbours.
        EXPECT_EQ(p.result.options.ip, c.ip);
        EXPECT_EQ(p.result.options.wsp, c.wsp);
        EXPECT_EQ(p.result.options.common.bind, c.bind);
        EXPECT_EQ(p.result.options.common.allowHosts, c.allowHosts);
        EXPECT_EQ(p.result.options.common.status, c.status);
        EXPECT_EQ(p.result.options.common.version, c.version);
    }
}

// Options before the mistake may be fine; the first problem met still ends the run with status 2.
TEST(EthOptions, ErrorsNameTheProblemThenListTheUsage) {
    struct Case {
        std::vector<std::string> args;
        std::string message;  // empty: help, no message
    };
    // Names are matched by case, so -IP and -Bind are unknown. Three dashes, or an equals sign
    // straight after the dash, are bad syntax rather than an unknown name. An unknown option is
    // reported with one dash and without its value: --verbose=1 becomes -verbose. Mistakes in
    // common options read as in extractCommonOptions, with a newline added.
    const std::vector<Case> cases = {
        {{"-x"}, "option is not defined: -x\n"},
        {{"-ip", "1.2.3.4", "--verbose=1"}, "option is not defined: -verbose\n"},
        {{"-IP", "1.2.3.4"}, "option is not defined: -IP\n"},
        {{"-ip"}, "option needs a value: -ip\n"},
        {{"-port", "1", "-wsp"}, "option needs a value: -wsp\n"},
        {{"---ip", "1"}, "bad option syntax: ---ip\n"},
        {{"-=1"}, "bad option syntax: -=1\n"},
        {{"-h"}, ""},
        {{"-help"}, ""},
        {{"--help"}, ""},
        {{"-ip", "1", "-h"}, ""},
        {{"-bind"}, "option needs a value: -bind\n"},
        {{"-ip", "1", "--allow-host"}, "option needs a value: -allow-host\n"},
        {{"-status"}, "option needs a value: -status\n"},
        {{"-version=1"}, "option takes no value: -version\n"},
        {{"-Bind", "x"}, "option is not defined: -Bind\n"},
        {{"-ip", "1", "-hold-answers", "0"},
         "invalid value \"0\" for -hold-answers: seconds from 1 to 3600\n"},
        {{"-hold-answers=10m"},
         "invalid value \"10m\" for -hold-answers: seconds from 1 to 3600\n"},
    };
    for (const auto& c : cases) {
        auto p = parse(c.args);
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Help ends with 2 as well, so the status alone does not tell a request for help from a
        // mistake.
        EXPECT_EQ(p.result.exitStatus, 2);
        // The message comes first and the usage follows directly. For help the message is empty,
        // so the usage is all that is printed.
        EXPECT_EQ(p.err, c.message + morva::cmd::eth::usageText());
    }
}

}  // namespace

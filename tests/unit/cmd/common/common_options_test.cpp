/*
 * Feeds lists of words to extractCommonOptions and checks the three things it gives back: the
 * options it recognised, the words left over, and a failure text when a recognised option is
 * misused. Words it does not know are no mistake here; they are handed on for the program's own
 * parser to accept or refuse. The tables cover one group of options each: plain values, TLS,
 * origins and key file, then the numeric limits. The last test covers the version line.
 */
#include "cmd/common/common_options.hpp"
#include "cmd/common/banner.hpp"

#include <gtest/gtest.h>

namespace {

// The serial program's words: common options come out wherever they stand, the rest stays in
// its order for the program's own judgement.
TEST(CommonOptions, AreTakenOutOfTheSerialProgramsWords) {
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> rest;
        std::optional<std::string> bind;
        std::vector<std::string> allowHosts;
        std::optional<std::string> status;
        bool version;
    };
    // An option leaves together with its value and the gap closes: -allow-host a -P -allow-host B
    // 7 leaves -P 7. Repeated hosts are collected in order with their case kept. -version takes no
    // value, so the word after it remains in the rest.
    const std::vector<Case> cases = {
        {{}, {}, std::nullopt, {}, std::nullopt, false},
        {{"-p", "3"}, {"-p", "3"}, std::nullopt, {}, std::nullopt, false},
        {{"-bind", "127.0.0.1", "-p", "3"}, {"-p", "3"}, "127.0.0.1", {}, std::nullopt, false},
        {{"-p", "3", "--bind=127.0.0.1"}, {"-p", "3"}, "127.0.0.1", {}, std::nullopt, false},
        {{"-allow-host", "a", "-P", "-allow-host", "B", "7"},
         {"-P", "7"},
         std::nullopt,
         {"a", "B"},
         std::nullopt,
         false},
        {{"-status=:9100"}, {}, std::nullopt, {}, ":9100", false},
        {{"-version", "junk"}, {"junk"}, std::nullopt, {}, std::nullopt, true},
        // Old command lines keep their words, right or wrong.
        {{"-p"}, {"-p"}, std::nullopt, {}, std::nullopt, false},
        {{"-x", "1", "2"}, {"-x", "1", "2"}, std::nullopt, {}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // Names the words of the current row in each failure message below.
        SCOPED_TRACE(testing::PrintToString(c.words));
        auto e = morva::cmd::extractCommonOptions(c.words);
        EXPECT_FALSE(e.failure);
        EXPECT_EQ(e.rest, c.rest);
        EXPECT_EQ(e.options.bind, c.bind);
        EXPECT_EQ(e.options.allowHosts, c.allowHosts);
        EXPECT_EQ(e.options.status, c.status);
        EXPECT_EQ(e.options.version, c.version);
    }
}

// One or two dashes, and a value after a space or after an equals sign, are all accepted, as for
// the other common options.
TEST(CommonOptions, TlsOptionsAreTakenOutWhereverTheyStand) {
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> rest;
        std::optional<std::string> cert;
        std::optional<std::string> key;
        bool only;
    };
    // The last row has a key and -tls-only but no certificate and is still no failure: extraction
    // does not check that the TLS options fit together.
    const std::vector<Case> cases = {
        {{"-p", "3"}, {"-p", "3"}, std::nullopt, std::nullopt, false},
        {{"-tls-cert", "a.pem", "-p", "3", "--tls-key=b.pem"},
         {"-p", "3"},
         "a.pem",
         "b.pem",
         false},
        {{"COM3", "-tls-only", "-tls-key", "k"}, {"COM3"}, std::nullopt, "k", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        auto e = morva::cmd::extractCommonOptions(c.words);
        // Stops the test at once, because the fields compared below mean little when the
        // extraction failed.
        ASSERT_FALSE(e.failure);
        EXPECT_EQ(e.rest, c.rest);
        EXPECT_EQ(e.options.tlsCert, c.cert);
        EXPECT_EQ(e.options.tlsKey, c.key);
        EXPECT_EQ(e.options.tlsOnly, c.only);
        EXPECT_FALSE(e.options.version);
    }
}

// Messages give the option with a single dash even when it was typed with two, as --status shows.
TEST(CommonOptions, MistakesNameTheOption) {
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    // In -p -bind, the unknown -p does not claim the next word, so -bind is read as an option and
    // found to lack its value. A control byte in a quoted value is written as hex, newline as
    // \x0a, which keeps the message on one line.
    const std::vector<Case> cases = {
        {{"-bind"}, "option needs a value: -bind"},
        {{"-p", "-bind"}, "option needs a value: -bind"},
        {{"-p", "3", "--status"}, "option needs a value: -status"},
        {{"-allow-host"}, "option needs a value: -allow-host"},
        {{"-version=yes"}, "option takes no value: -version"},
        {{"-key-file"}, "option needs a value: -key-file"},
        {{"-allow-origin", "pos.vendor.example"},
         "invalid value \"pos.vendor.example\" for -allow-origin: not "
         "http://HOST[:PORT] or https://HOST[:PORT]"},
        {{"-allow-origin=https://pos.*.example"},
         "invalid value \"https://pos.*.example\" for -allow-origin: a wildcard may only "
         "stand as the whole first label, as in https://*.vendor.example"},
        {{"-p", "3", "-allow-origin", "http://a\nb"},
         "invalid value \"http://a\\x0ab\" for -allow-origin: the host is not a host name "
         "or an IP address"},
        {{"-tls-only=1"}, "option takes no value: -tls-only"},
        {{"-p", "3", "-tls-key"}, "option needs a value: -tls-key"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(morva::cmd::extractCommonOptions(c.words).failure, c.message)
            << testing::PrintToString(c.words);
    }
}

// -p and 4 stand apart in the input with common options between them and must meet again in the
// rest. The word null is accepted as an origin beside the scheme and host form, and origins keep
// their order.
TEST(CommonOptions, OriginsAndTheKeyFileComeOutToo) {
    auto e = morva::cmd::extractCommonOptions({"-allow-origin", "https://*.vendor.example", "-p",
                                               "--allow-origin=null", "-key-file", "/etc/k", "4"});
    EXPECT_FALSE(e.failure);
    EXPECT_EQ(e.rest, (std::vector<std::string>{"-p", "4"}));
    EXPECT_EQ(e.options.allowOrigins,
              (std::vector<std::string>{"https://*.vendor.example", "null"}));
    EXPECT_EQ(e.options.keyFile, "/etc/k");
}

// -hold-answers takes whole seconds from 1 to 3600; anything else is refused with the value.
TEST(CommonOptions, HoldAnswersTakesSecondsFrom1To3600) {
    struct Case {
        std::vector<std::string> words;
        std::optional<int> seconds;
        std::vector<std::string> rest;
    };
    // Both ends of the range, 1 and 3600, are accepted. Without the option the value stays unset,
    // which differs from any number of seconds.
    const std::vector<Case> cases = {
        {{"-p", "5"}, std::nullopt, {"-p", "5"}},
        {{"-p", "5", "-hold-answers", "30"}, 30, {"-p", "5"}},
        {{"-hold-answers=1", "-p", "5"}, 1, {"-p", "5"}},
        {{"--hold-answers", "3600"}, 3600, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        auto e = morva::cmd::extractCommonOptions(c.words);
        EXPECT_FALSE(e.failure);
        EXPECT_EQ(e.options.holdAnswers, c.seconds);
        EXPECT_EQ(e.rest, c.rest);
    }
    // 0 and 3601 lie just outside the range. Signs, spaces, units and fractions are refused rather
    // than skipped, and the twenty-digit number does not fit 64 bits, so it must fail instead of
    // wrapping round to some smaller value.
    for (const std::string bad :
         {"0", "3601", "-1", "+5", " 5", "5s", "1.5", "", "abc", "99999999999999999999"}) {
        EXPECT_EQ(morva::cmd::extractCommonOptions({"-hold-answers", bad}).failure,
                  "invalid value \"" + bad + "\" for -hold-answers: seconds from 1 to 3600")
            << bad;
    }
    // No following word is a different mistake from an empty one: the empty string above is an
    // invalid value, here the value is absent.
    EXPECT_EQ(morva::cmd::extractCommonOptions({"-p", "5", "-hold-answers"}).failure,
              "option needs a value: -hold-answers");
}

// -trace-limit takes bytes (1 or more), -send-limit seconds from 1 to 86400; anything else is
// refused with the value.
TEST(CommonOptions, TraceLimitAndSendLimitTakeWholeNumbers) {
    // Three numeric options in one line, in both spellings, show that each number reaches its own
    // field.
    auto e = morva::cmd::extractCommonOptions(
        {"-p", "5", "-trace-limit", "4096", "-send-limit=2", "-hold-answers", "30"});
    EXPECT_FALSE(e.failure);
    EXPECT_EQ(e.options.traceLimit, 4096u);
    EXPECT_EQ(e.options.sendLimit, 2);
    EXPECT_EQ(e.options.holdAnswers, 30);
    EXPECT_EQ(e.rest, (std::vector<std::string>{"-p", "5"}));
    // The upper end itself is allowed; 86401 below is the first value refused.
    EXPECT_EQ(morva::cmd::extractCommonOptions({"-send-limit", "86400"}).options.sendLimit, 86400);
    // The message states no upper limit for bytes, yet a number too long for 64 bits is still
    // refused.
    for (const std::string bad : {"0", "-1", "+5", "5s", "", "abc", "99999999999999999999"}) {
        EXPECT_EQ(morva::cmd::extractCommonOptions({"-trace-limit", bad}).failure,
                  "invalid value \"" + bad + "\" for -trace-limit: bytes, 1 or more")
            << bad;
    }
    for (const std::string bad : {"0", "86401", "-1", "2.5", "", "x"}) {
        EXPECT_EQ(morva::cmd::extractCommonOptions({"-send-limit", bad}).failure,
                  "invalid value \"" + bad + "\" for -send-limit: seconds from 1 to 86400")
            << bad;
    }
}

// Dots are removed from the build only; the version 1.0 keeps its own.
TEST(CommonOptions, VersionLineNamesTheVersionAndTheBuild) {
    EXPECT_EQ(morva::cmd::versionText("1.0", "27.01.2021"), "version 1.0 build 27012021\n");
}

}  // namespace

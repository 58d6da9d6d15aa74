// morva-json-usb from its command line to identification: the command-line forms, the port
// search, the probe on the wire and its answers, and identification that fails. None of
// these runs reaches the HTTP server.

#include "tests/e2e/usb/usb_bridge.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/log_lines.hpp"

#include <gtest/gtest.h>
#include <cstdio>
#include <optional>

namespace usbtest {
namespace {

using namespace std::string_literals;

// The probe has a 0x00 on both sides, whereas identification has one just at its end.
const std::string probeOnTheWire = "\0{\"method\":\"PingDevice\",\"step\":0}\0"s;
const std::string identifyOnTheWire =
    "{\"method\":\"ServiceMessage\",\"step\":0,\"params\":{\"msgType\":\"identify\"}}\0"s;

// The console lines the probe writes before it reads.
const std::string probeLines =
    "Prepared JSON:  {\"method\":\"PingDevice\",\"step\":0}\n"
    "Message HEX: 7b 22 6d 65 74 68 6f 64 22 3a 22 50 69 6e 67 44 65 76 69 63 65 22 2c 22 73 "
    "74 65 70 22 3a 30 7d \n"
    "Adding delimiters (0x00): 0 7b 22 6d 65 74 68 6f 64 22 3a 22 50 69 6e 67 44 65 76 69 63 "
    "65 22 2c 22 73 74 65 70 22 3a 30 7d 0 \n";

// printBuf's form: "%x " per byte, then a line feed.
std::string hex(const std::string& bytes) {
    std::string out;
    char one[4];
    // unsigned char keeps bytes from 0x80 up from being sign-extended to more digits than the
    // buffer holds. It has room for two digits, the blank and the closing zero. Nothing is padded:
    // 0x7b gives "7b " and 0x00 gives "0 ".
    for (unsigned char b : bytes) {
        std::snprintf(one, sizeof one, "%x ", b);
        out += one;
    }
    return out + "\n";
}

Answer answerWith(const std::string& document) {
    return {{document + "\0"s}};
}

Script probeAnswering(const std::string& document) {
    // The wrapper answers identification before this script sees it, so an accepted probe is
    // followed by a refusal and the bridge ends there. Requests other than the probe get silence.
    return refusingIdentify([document](const std::string& request) -> Answer {
        if (request.find("PingDevice") != std::string::npos) {
            return answerWith(document);
        }
        return {};
    });
}

// fatal has no line feed at its end; the test adds it when comparing.
struct BadLine {
    std::vector<std::string> args;
    std::string fatal;
};

using DetectE2eTest = UsbBridgeTest;

struct CommonLine {
    std::vector<std::string> args;
    int status;
    std::string console;  // after the banner
    std::string log;      // without date and time; with status 2, standard error as it is
};

// The common options come out before the serial words are judged: the serial words keep their
// old texts, a mistake in a common option ends with status 2 and names it, -version answers.
TEST_F(DetectE2eTest, CommonOptionsAreTakenOutBeforeTheSerialWords) {
    const std::string notInt =
        "Неверные параметры командной строки\nЗначение [COM port number] не является INT.\n";
    const std::string usage = "Неверные параметры командной строки\nUsage: -p [COM port number]\n";
    const std::string version = std::string("version ") + MORVA_VERSION_TEXT + " build " +
                                morva::cmd::buildIdentifier(MORVA_BUILD_ID_TEXT) + "\n";
    const std::vector<CommonLine> cases = {
        {{"-version"}, 0, version, ""},
        {{"-p", "3", "--version"}, 0, version, ""},
        {{"-bind", "127.0.0.1", "-p", "abc"}, 1, "", notInt},
        {{"-p", "-allow-host", "pos.example"}, 1, "", usage},
        {{"-x", "-status", "127.0.0.1:9100", "7"}, 1, "", usage},
        {{"-hold-answers", "30", "-p", "abc"}, 1, "", notInt},
        {{"-p", "3", "-bind"}, 2, "", "option needs a value: -bind\n"},
        {{"-p", "3", "-hold-answers", "3601"},
         2,
         "",
         "invalid value \"3601\" for -hold-answers: seconds from 1 to 3600\n"},
        {{"-allow-origin", "https://*.vendor.example", "-p", "abc"}, 1, "", notInt},
        {{"-p", "3", "-allow-origin", "ftp://x"},
         2,
         "",
         "invalid value \"ftp://x\" for -allow-origin: the scheme is not http or https\n"},
        {{"-key-file", "/nonexistent/ecr.key", "-p", "abc"},
         1,
         "",
         "key file /nonexistent/ecr.key: does not exist\n"},
    };
    for (const auto& c : cases) {
        // Names the arguments in the message of whichever check fails.
        SCOPED_TRACE(testing::PrintToString(c.args));
        start(c.args);
        EXPECT_EQ(exitStatus(), c.status);
        EXPECT_EQ(console(), banner + c.console);
        // Errors in the common options carry no date and time, so they are compared unstripped;
        // stripping would hide a prefix that should not be there.
        if (c.status == 2) {
            EXPECT_EQ(bridge().err(), c.log);
        } else {
            EXPECT_EQ(stripLogPrefixes(bridge().err()), c.log);
        }
    }
}

TEST_F(DetectE2eTest, EveryBadCommandLineEndsWithItsLine) {
    const std::string usage = "Неверные параметры командной строки\nUsage: -p [COM port number]";
    const std::string notInt =
        "Неверные параметры командной строки\nЗначение [COM port number] не является INT.";
    // The second case is a number, but 12345678901 exceeds 2147483647, the largest signed 32-bit
    // value, and is refused with the same text as "abc". A word too many counts as wrong usage,
    // just as a missing one does.
    const std::vector<BadLine> cases = {
        {{"-p", "abc"}, notInt}, {{"-p", "12345678901"}, notInt}, {{"-p"}, usage},
        {{"-x", "7"}, usage},    {{"-p", "7", "8"}, usage},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) {
            shown += " " + a;
        }
        start(c.args);
        EXPECT_EQ(exitStatus(), 1) << shown;
        std::string err = bridge().err();
        // The date and time in front of the first line only.
        const std::string first = err.substr(0, err.find('\n'));
        // Stripping must change the first line, which proves that a prefix was there; the
        // comparison below could not tell.
        EXPECT_NE(testsupport::withoutLogPrefix(first), first) << shown << ": " << err;
        EXPECT_EQ(stripLogPrefixes(err), c.fatal + "\n") << shown;
        EXPECT_EQ(console(), banner) << shown;
    }
}

TEST_F(DetectE2eTest, ANegativeNumberPassesTheCheckButNamesNoPort) {
    // "-3" is a valid integer, so it is appended to "COM" as it stands, and the open fails because
    // no such link exists in the port directory.
    start({"-p", "-3"});
    EXPECT_EQ(exitStatus(), 1);
    // The reason from the open goes to the log and the line with the device path to the console,
    // so this test does not fix their order relative to each other.
    EXPECT_EQ(log(), "port.Open: No such file or directory\nDevice not found\n");
    EXPECT_EQ(console(), banner + "\nProbing port: COM-3\nPort COM-3 (" + com_.path() +
                             "/COM-3): No such file or directory\n");
}

TEST_F(DetectE2eTest, TheSearchFindsTheTerminalOnCom5PastAFreeCom3) {
    // COM3 is a free port whose device rejects the probe; COM5 has the terminal.
    const std::string rejected =
        "{\"method\":\"PingDevice\",\"step\":0,\"params\":{\"code\":\"01\",\"responseCode\":"
        "\"0000\"},\"error\":false}";
    // Code "01" makes the bridge reject this answer and go on to the next port.
    auto& com3 = terminal("COM3", probeAnswering(rejected));
    auto& com5 = terminal("COM5", refusingIdentify());
    start({});
    EXPECT_EQ(exitStatus(), 1);

    // Both ports are listed before the first is probed. Each probe then prints its request lines
    // and a dump of the answer, and COM5 adds the dump of the identification answer.
    EXPECT_EQ(console(), banner +
                             "Параметры командной строки не заданы.\nИспользую автоопределение.\n"
                             "\nOS Windows detected.\n"
                             "Port found:  COM3\n"
                             "Port found:  COM5\n"
                             "\nProbing port: COM3\n" +
                             probeLines + hex(rejected + "\0"s) + "\nProbing port: COM5\n" +
                             probeLines + hex(probeAnswer()) + hex(refusedIdentifyAnswer()));
    EXPECT_EQ(log(), "Device found at port COM5\nIdentify error\n");
    // The rejected port saw the probe and nothing more: identification goes just to the port whose
    // answer was accepted.
    EXPECT_EQ(com3.wire(), probeOnTheWire);
    EXPECT_EQ(com5.wire(), probeOnTheWire + identifyOnTheWire);
}

TEST_F(DetectE2eTest, NoPortAtAllIsDeviceNotFound) {
    start({});
    EXPECT_EQ(exitStatus(), 1);
    EXPECT_EQ(console(), banner +
                             "Параметры командной строки не заданы.\nИспользую автоопределение.\n"
                             "\nOS Windows detected.\n");
    // The search ends with a small "d", whereas a given port that fails ends with "Device not
    // found".
    EXPECT_EQ(log(), "device not found\n");
}

TEST_F(DetectE2eTest, AGivenPortIsTheOnlyOneProbed) {
    for (const char* flag : {"-p", "-P"}) {
        // Both terminals are made anew for each flag, so the wires compared below hold the bytes
        // of one run.
        auto& com5 = terminal("COM5", refusingIdentify());
        auto& com7 = terminal("COM7", refusingIdentify());
        start({flag, "7"});
        EXPECT_EQ(exitStatus(), 1) << flag;
        EXPECT_EQ(console(), banner + "\nProbing port: COM7\n" + probeLines + hex(probeAnswer()) +
                                 hex(refusedIdentifyAnswer()))
            << flag;
        // No search, so neither "Port found:" nor "Device found at port".
        EXPECT_EQ(log(), "Identify error\n") << flag;
        // COM5 was linked and would have answered, so an empty wire shows that the bridge did not
        // write to it.
        EXPECT_EQ(com5.wire(), "") << flag;
        EXPECT_EQ(com7.wire(), probeOnTheWire + identifyOnTheWire) << flag;
    }
}

TEST_F(DetectE2eTest, TheProbeDumpsTheAnswerAsItGrowsPieceByPiece) {
    // The first piece after the probe's 500 ms pause, so that each is read on its own.
    terminal("COM5", refusingIdentify([](const std::string&) -> Answer {
                 // The pauses separate the reads: 700 ms outlasts the bridge's own 500 ms wait,
                 // and 150 ms lies between the later pieces. The 0x00 comes with the last piece
                 // and completes the answer.
                 return {{"{\"method\":", 700ms},
                         {"\"PingDevice\",\"step\":0,", 150ms},
                         {"\"params\":{\"code\":\"00\",\"responseCode\":\"0000\"}}\0"s, 150ms}};
             }));
    start({"-p", "5"});
    EXPECT_EQ(exitStatus(), 1);
    // The ten bytes of the first piece. Each later dump starts again from the first byte, so
    // second contains first and third contains second.
    const std::string first = "7b 22 6d 65 74 68 6f 64 22 3a ";
    const std::string second =
        first + "22 50 69 6e 67 44 65 76 69 63 65 22 2c 22 73 74 65 70 22 3a 30 2c ";
    const std::string third = second +
                              "22 70 61 72 61 6d 73 22 3a 7b 22 63 6f 64 65 22 3a 22 30 30 22 "
                              "2c 22 72 65 73 70 6f 6e 73 65 43 6f 64 65 22 3a 22 30 30 30 30 "
                              "22 7d 7d 0 ";
    // Identification dumps its answer the same way.
    EXPECT_EQ(console(), banner + "\nProbing port: COM5\n" + probeLines + first + "\n" + second +
                             "\n" + third + "\n" + hex(refusedIdentifyAnswer()));
    // Reaching identification shows that the assembled answer was accepted, even without the error
    // fields.
    EXPECT_EQ(log(), "Identify error\n");
}

struct ProbeCase {
    std::string answer;
    bool accepted;
    // The log line of an unreadable answer, else empty.
    std::string unreadable;
};

TEST_F(DetectE2eTest, ProbeAnswersAreAcceptedOrRejected) {
    const std::string ok = "{\"method\":\"PingDevice\",\"step\":0,\"params\":{";
    // Accepted answers may leave out error and errorDescription or carry an unknown field.
    // Rejection follows from a code other than exactly "00", a responseCode other than exactly
    // "0000", a method in another letter case, error set to true, or a description that is not
    // empty. A code that is a number instead of a string counts as unreadable and adds a log line
    // of its own.
    const std::vector<ProbeCase> cases = {
        {ok + "\"code\":\"00\",\"responseCode\":\"0000\"},\"error\":false,\"errorDescription\":"
              "\"\"}",
         true, ""},
        {ok + "\"code\":\"00\",\"responseCode\":\"0000\",\"extra\":\"x\"}}", true, ""},
        {ok + "\"code\":\"000\",\"responseCode\":\"0000\"}}", false, ""},
        {ok + "\"code\":\"00\",\"responseCode\":\"00\"}}", false, ""},
        {"{\"method\":\"pingdevice\",\"step\":0,\"params\":{\"code\":\"00\",\"responseCode\":"
         "\"0000\"}}",
         false, ""},
        {ok + "\"code\":\"00\",\"responseCode\":\"0000\"},\"error\":true}", false, ""},
        {ok + "\"code\":\"00\",\"responseCode\":\"0000\"},\"errorDescription\":\"x\"}", false, ""},
        {ok + "\"code\":0,\"responseCode\":\"0000\"}}", false, "Сбой демаршалинга JSON: "},
    };
    for (const auto& c : cases) {
        terminal("COM5", probeAnswering(c.answer));
        start({"-p", "5"});
        EXPECT_EQ(exitStatus(), 1) << c.answer;
        std::string text = log();
        if (c.accepted) {
            // Identification follows, and is refused here.
            EXPECT_EQ(text, "Identify error\n") << c.answer;
        } else if (c.unreadable.empty()) {
            EXPECT_EQ(text, "Device not found\n") << c.answer;
        } else {
            // rfind from position 0 tests for a beginning. Just the start and the final line are
            // compared, so the details that follow the start are left open.
            EXPECT_EQ(text.rfind(c.unreadable, 0), 0u) << text;
            const std::string last = "\nDevice not found\n";
            EXPECT_EQ(text.substr(text.size() - last.size()), last) << text;
        }
    }
}

TEST_F(DetectE2eTest, ASilentTerminalTimesOutAfterThreeSeconds) {
    terminal("COM5", [](const std::string&) { return Answer{}; });
    // Taken before the process starts, so its start-up counts too; this can lengthen the measured
    // time but not shorten it.
    auto began = std::chrono::steady_clock::now();
    start({"-p", "5"});
    ASSERT_TRUE(waitForLog("Timeout"));
    // Measured at the log line rather than at the exit, so the shutdown is not included.
    auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(exitStatus(), 1);
    EXPECT_EQ(log(), "Timeout\nDevice not found\n");
    // The 500 ms pause and more than 3 s of reading.
    EXPECT_GE(took, 3500ms);
    // A wide upper limit, which leaves room for a slow machine.
    EXPECT_LT(took, 15s);
}

TEST_F(DetectE2eTest, IdentificationThatFailsEndsTheStartUp) {
    struct Case {
        Script identify;
        std::string log;
    };
    // Accepts the probe, so that the run reaches identification, and answers what follows with the
    // document, or with silence for nullopt.
    auto identifyAnswering = [](std::optional<std::string> document) -> Script {
        return [document](const std::string& request) -> Answer {
            if (request.find("PingDevice") != std::string::npos) {
                return {{probeAnswer()}};
            }
            if (!document) {
                return {};
            }
            return {{*document + "\0"s}};
        };
    };
    // A result of "false" decides even with another method and step 3. Silence gives the timeout
    // text. A vendor that is a number cannot be read, and there just the beginning of the line is
    // given, because the reason follows it.
    const std::vector<Case> cases = {
        // Negative whatever else it says.
        {identifyAnswering("{\"method\":\"Other\",\"step\":3,\"params\":{\"result\":\"false\"}}"),
         "Identify error\n"},
        {identifyAnswering(std::nullopt), "Identify error: timeout\n"},
        {identifyAnswering("{\"method\":\"ServiceMessage\",\"step\":0,\"params\":{\"vendor\":1}}"),
         "Identify error: "},
    };
    for (const auto& c : cases) {
        auto& com5 = terminal("COM5", c.identify);
        start({"-p", "5"});
        EXPECT_EQ(exitStatus(), 1);
        std::string text = log();
        EXPECT_EQ(text.rfind(c.log, 0), 0u) << text;
        // The wire ends after one identification request: a refusal, a timeout or an unreadable
        // answer does not make the bridge ask again.
        EXPECT_EQ(com5.wire(), probeOnTheWire + identifyOnTheWire);
    }
}

}  // namespace
}  // namespace usbtest

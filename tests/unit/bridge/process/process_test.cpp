// Refusals, the pass-through, the debug switch, write failures and concurrent requests.

#include "bridge/diag/errors.hpp"
#include "process_fixture.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/log_lines.hpp"

#include <boost/asio/error.hpp>

namespace processtest {
namespace {

using Strings = std::vector<std::string>;

const std::string debugOnReply =
    R"({"method":"ServiceMessage","step":0,"params":{"msgType":"debugOn"},"error":false,"errorDescription":""})";
const std::string debugOffReply =
    R"({"method":"ServiceMessage","step":0,"params":{"msgType":"debugOff"},"error":false,"errorDescription":""})";

morva::records::jsonEntity debugRequest() {
    return {"ServiceMessage", 0, {{"msgType", "debug"}}};
}

const std::string customPurchase =
    R"({"method":"CustomJSON","step":0,"data":"{\"method\":\"Purchase\"}"})";

struct RequestCase {
    std::string name;
    morva::records::jsonEntity request;
    std::string raw;
};

void PrintTo(const RequestCase& c, std::ostream* os) {
    *os << c.name;
}

// Each is refused silently: no frame, no reply, no log line, the switch unchanged.
std::vector<RequestCase> notAdmitted() {
    return {
        {"LowerCaseMethod", {"purchase", 0, {{"amount", "1"}}}, ""},
        {"TrailingBlank", {"Purchase ", 0, {{"amount", "1"}}}, ""},
        {"StepOne", {"Purchase", 1, {{"amount", "1"}}}, ""},
        {"StepMinusOne", {"Purchase", -1, {}}, ""},
        {"NoParamsRowStepOne", {"PingDevice", 1, {}}, ""},
        {"PrintHtmlStepOne", {"PrintHTML", 1, {{"html", "<p>"}}}, ""},
        {"PrintHtmlLowerCase", {"printhtml", 0, {{"html", "<p>"}}}, ""},
        {"EmptyMethod", {"", 0, {}}, ""},
        {"UnknownMethod", {"Teleport", 0, {}}, ""},
        {"ServiceKindCapitalised", {"ServiceMessage", 0, {{"msgType", "Identify"}}}, ""},
        {"ServiceKindMissing", {"ServiceMessage", 0, {{"kind", "identify"}}}, ""},
        {"ServiceKindEmpty", {"ServiceMessage", 0, {{"msgType", ""}}}, ""},
        {"ServiceKindUnknown", {"ServiceMessage", 0, {{"msgType", "reboot"}}}, ""},
        {"ServiceKindStepOne", {"ServiceMessage", 1, {{"msgType", "identify"}}}, ""},
        {"DebugCapitalised", {"ServiceMessage", 0, {{"msgType", "Debug"}}}, ""},
        {"DebugStepOne", {"ServiceMessage", 1, {{"msgType", "debug"}}}, ""},
        {"DebugAsMethod", {"debug", 0, {}}, ""},
        {"CustomJsonStepOne",
         {"CustomJSON", 1, {}},
         R"({"method":"CustomJSON","step":1,"data":"{}"})"},
        {"CustomJsonLowerCase",
         {"customJSON", 0, {}},
         R"({"method":"customJSON","step":0,"data":"{}"})"},
    };
}

class NotAdmitted : public ProcessTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(NotAdmitted, IsRefusedWithoutTrace) {
    Outcome outcome = run(GetParam().request, GetParam().raw);
    EXPECT_EQ(outcome.result, make_error_code(morva::bridge::errc::notImplemented));
    EXPECT_TRUE(writer.frames.empty());
    EXPECT_TRUE(session.messages.empty());
    EXPECT_EQ(outcome.log, Strings{});
    EXPECT_FALSE(debug.isOn());
}

INSTANTIATE_TEST_SUITE_P(Requests, NotAdmitted, ::testing::ValuesIn(notAdmitted()),
                         [](const auto& testInfo) { return testInfo.param.name; });

// While the link is re-established every request is refused, before any other check.
std::vector<RequestCase> duringReconnection() {
    return {
        {"Purchase", {"Purchase", 0, {{"amount", "1"}}}, ""},
        {"PrintHtml", {"PrintHTML", 0, {{"html", "<p>"}}}, ""},
        {"PingDevice", {"PingDevice", 0, {}}, ""},
        {"ServiceKind", {"ServiceMessage", 0, {{"msgType", "interrupt"}}}, ""},
        {"Debug", debugRequest(), ""},
        {"CustomJson", {"CustomJSON", 0, {}}, customPurchase},
        {"CustomJsonUnreadable", {"CustomJSON", 0, {}}, R"({"data":{}})"},
        {"NotAdmitted", {"purchase", 0, {}}, ""},
    };
}

class WhileReconnecting : public ProcessTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(WhileReconnecting, IsBusy) {
    reconnecting = true;
    Outcome outcome = run(GetParam().request, GetParam().raw);
    EXPECT_EQ(outcome.result, make_error_code(morva::bridge::errc::busy));
    EXPECT_TRUE(writer.frames.empty());
    EXPECT_TRUE(session.messages.empty());
    EXPECT_EQ(outcome.log, Strings{});
    EXPECT_FALSE(debug.isOn());
}

INSTANTIATE_TEST_SUITE_P(Requests, WhileReconnecting, ::testing::ValuesIn(duringReconnection()),
                         [](const auto& testInfo) { return testInfo.param.name; });

TEST_F(ProcessTest, BusyEndsWhenTheFlagClears) {
    reconnecting = true;
    EXPECT_EQ(run({"PingDevice", 0, {}}).result, make_error_code(morva::bridge::errc::busy));
    reconnecting = false;
    EXPECT_FALSE(run({"PingDevice", 0, {}}).result);
    EXPECT_EQ(writer.frames, Strings{frame(R"({"method":"PingDevice","step":0})")});
}

// "CustomJSON": the envelope's parameters play no part; the raw message is read again.
struct PassThroughCase {
    std::string name;
    std::string raw;
    std::string frame;
    std::string logLine;
};

void PrintTo(const PassThroughCase& c, std::ostream* os) {
    *os << c.name;
}

class PassThrough : public ProcessTest, public ::testing::WithParamInterface<PassThroughCase> {};

TEST_P(PassThrough, WritesTheDataTextUnchanged) {
    const PassThroughCase& c = GetParam();
    Outcome outcome = run({"CustomJSON", 0, {{"data", "not this"}}}, c.raw);
    EXPECT_FALSE(outcome.result) << outcome.result.message();
    EXPECT_EQ(writer.frames, Strings{c.frame});
    EXPECT_EQ(outcome.log, Strings{c.logLine});
    EXPECT_TRUE(session.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Messages, PassThrough,
    ::testing::Values(
        PassThroughCase{"JsonText", customPurchase, std::string("{\"method\":\"Purchase\"}\0", 22),
                        R"(DATA found: {"method":"Purchase"})"},
        PassThroughCase{"NoData", R"({"method":"CustomJSON","step":0})", std::string(1, '\0'),
                        "DATA found: "},
        PassThroughCase{"NullData", R"({"method":"CustomJSON","step":0,"data":null})",
                        std::string(1, '\0'), "DATA found: "},
        PassThroughCase{"MarkupAndEscapes",
                        R"({"method":"CustomJSON","step":0,"data":"<a&b> \"q\" \u0416"})",
                        frame("<a&b> \"q\" Ж"), "DATA found: <a&b> \"q\" Ж"},
        PassThroughCase{"NotJsonAtAll", R"({"method":"CustomJSON","data":"not json {"})",
                        frame("not json {"), "DATA found: not json {"},
        PassThroughCase{"EmbeddedZero", R"({"method":"CustomJSON","data":"a\u0000b"})",
                        std::string("a\0b\0", 4), std::string("DATA found: a\0b", 15)}),
    [](const auto& testInfo) { return testInfo.param.name; });

TEST_F(ProcessTest, PassThroughFrameIsExactlyTheDataAndOneZero) {
    Outcome outcome = run({"CustomJSON", 0, {}}, customPurchase);
    EXPECT_FALSE(outcome.result);
    ASSERT_EQ(writer.frames.size(), 1u);
    EXPECT_EQ(writer.frames[0].size(), 22u);
    EXPECT_EQ(writer.frames[0].substr(0, 21), R"({"method":"Purchase"})");
    EXPECT_EQ(writer.frames[0][21], '\0');
}

TEST_F(ProcessTest, UnreadablePassThroughIsLoggedAndNotWritten) {
    for (const std::string raw : {R"({"method":"CustomJSON","step":0,"data":{"a":"b"}})",
                                  R"({"method":"CustomJSON","step":0,"data":7})",
                                  R"({"method":"CustomJSON","step":0,"data":"x"} trailing)"}) {
        Outcome outcome = run({"CustomJSON", 0, {}}, raw);
        EXPECT_TRUE(outcome.result) << raw;
        EXPECT_TRUE(writer.frames.empty()) << raw;
        ASSERT_EQ(outcome.log.size(), 1u) << raw;
        const std::string label = "Сбой демаршалинга JSON: ";
        EXPECT_EQ(outcome.log[0].substr(0, label.size()), label) << raw;
        EXPECT_GT(outcome.log[0].size(), label.size()) << "no failure text: " << raw;
    }
}

TEST_F(ProcessTest, DebugMessageFlipsTheSwitchAndAnswersTheSession) {
    Outcome first =
        run(debugRequest(), R"({"method":"ServiceMessage","params":{"msgType":"debug"}})");
    EXPECT_FALSE(first.result);
    EXPECT_TRUE(debug.isOn());
    EXPECT_EQ(session.messages, Strings{debugOnReply});
    EXPECT_EQ(first.log, Strings{"DATA: " + debugOnReply});

    Outcome second = run(debugRequest());
    EXPECT_FALSE(second.result);
    EXPECT_FALSE(debug.isOn());
    EXPECT_EQ(session.messages, (Strings{debugOnReply, debugOffReply}));
    EXPECT_EQ(second.log, Strings{"DATA: " + debugOffReply});

    EXPECT_TRUE(writer.frames.empty()) << "the debug message never reaches the terminal";
}

TEST_F(ProcessTest, DebugWithFurtherParametersStillFlips) {
    Outcome outcome = run({"ServiceMessage", 0, {{"msgType", "debug"}, {"extra", "x"}}});
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(session.messages, Strings{debugOnReply});
}

TEST_F(ProcessTest, FailedDebugReplyIsLoggedAndTheSwitchStaysFlipped) {
    session.failWith = make_error_code(morva::bridge::errc::noSession);
    Outcome outcome = run(debugRequest());
    EXPECT_EQ(outcome.result, make_error_code(morva::bridge::errc::noSession));
    EXPECT_TRUE(debug.isOn());
    EXPECT_EQ(outcome.log,
              (Strings{"DATA: " + debugOnReply, "write: no ECR session has been opened"}));
    EXPECT_TRUE(writer.frames.empty());
}

TEST_F(ProcessTest, TwoConcurrentDebugMessagesReportOnAndOff) {
    session.overlap = true;
    testsupport::captureStderr();
    std::vector<error_code> results = runTasks({{debugRequest(), ""}, {debugRequest(), ""}});
    Strings log = testsupport::logMessages(testsupport::takeStderr());
    EXPECT_FALSE(results[0]);
    EXPECT_FALSE(results[1]);
    EXPECT_FALSE(debug.isOn());
    Strings sorted = session.messages;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (Strings{debugOffReply, debugOnReply}));
    EXPECT_EQ(log.size(), 2u);
}

// A failed link write is returned; the link has logged it its own way, so processing adds
// no line of its own, and nothing is retried.
struct WriteFailureCase {
    std::string name;
    morva::records::jsonEntity request;
    std::string raw;
    Strings log;
};

void PrintTo(const WriteFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteFailure : public ProcessTest, public ::testing::WithParamInterface<WriteFailureCase> {};

TEST_P(WriteFailure, IsReturnedWithoutALineOfItsOwn) {
    const WriteFailureCase& c = GetParam();
    writer.failWith = boost::asio::error::broken_pipe;
    Outcome outcome = run(c.request, c.raw);
    EXPECT_EQ(outcome.result, boost::asio::error::broken_pipe);
    EXPECT_EQ(writer.frames.size(), 1u) << "written once, not retried";
    EXPECT_EQ(outcome.log, c.log);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, WriteFailure,
    ::testing::Values(WriteFailureCase{"Purchase", {"Purchase", 0, {}}, "", {}},
                      WriteFailureCase{"PrintHtml", {"PrintHTML", 0, {}}, "", {}},
                      WriteFailureCase{"PingDevice", {"PingDevice", 0, {}}, "", {}},
                      WriteFailureCase{"CustomJson",
                                       {"CustomJSON", 0, {}},
                                       customPurchase,
                                       {R"(DATA found: {"method":"Purchase"})"}}),
    [](const auto& testInfo) { return testInfo.param.name; });

// The refusals are counted for the status listener, each under its cause; what is written
// or answered is not a refusal.
TEST_F(ProcessTest, RefusalsAreCountedByCause) {
    reconnecting = true;
    run({"PingDevice", 0, {}});
    run({"purchase", 0, {}});
    EXPECT_EQ(counters.refusedBusy, 2u);
    EXPECT_EQ(counters.refusedNotAdmitted, 0u) << "busy is decided before anything else";
    reconnecting = false;
    run({"purchase", 0, {}});
    run({"Purchase", 1, {}});
    run({"ServiceMessage", 0, {{"msgType", "unknown"}}});
    run({"PingDevice", 0, {}});
    run(debugRequest());
    EXPECT_EQ(counters.refusedBusy, 2u);
    EXPECT_EQ(counters.refusedNotAdmitted, 3u);
}

// Each frame is handed over as one buffer in one call, so concurrent request tasks cannot
// mix their bytes even while earlier writes are still in progress.
TEST_F(ProcessTest, ConcurrentRequestsHandOverWholeFrames) {
    writer.overlap = true;
    std::vector<error_code> results = runTasks({
        {{"Purchase", 0, {{"amount", "100"}}}, ""},
        {{"ServiceMessage", 0, {{"msgType", "interrupt"}}}, ""},
        {{"CustomJSON", 0, {}}, customPurchase},
        {{"PrintHTML", 0, {{"html", "<p>"}}}, ""},
    });
    for (const error_code& ec : results) {
        EXPECT_FALSE(ec);
    }
    EXPECT_GE(writer.maxInFlight, 2) << "the writes did not overlap";
    Strings frames = writer.frames;
    std::sort(frames.begin(), frames.end());
    Strings expected = {
        frame(
            R"({"method":"Purchase","step":0,"params":{"amount":"100","discount":"","facepay":"","merchantId":""}})"),
        frame(R"({"method":"ServiceMessage","step":0,"params":{"msgType":"interrupt"}})"),
        frame(R"({"method":"Purchase"})"),
        frame("{\"method\":\"PrintHTML\",\"step\":0,\"params\":{\"html\":\"<p>\"}}\n"),
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(frames, expected);
}

// The log has no line for a request dropped while reconnecting; the console says it for the
// first one of each reconnection, counted by the link's reconnections.
TEST_F(ProcessTest, ADroppedRequestIsSaidOncePerReconnection) {
    struct Step {
        std::uint64_t reconnects;
        int requests;
        std::string console;
    };
    const std::string line(morva::bridge::busyDropLine);
    const std::vector<Step> steps = {
        {0, 2, line},  // a flag raised before any counted reconnection still says it once
        {1, 3, line}, {1, 1, ""}, {2, 1, line}, {2, 2, ""},
    };
    reconnecting = true;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.reconnects);
        counters.reconnects = step.reconnects;
        testsupport::captureStdout();
        for (int i = 0; i < step.requests; ++i) {
            EXPECT_EQ(run({"PingDevice", 0, {}}).log, Strings{});
        }
        EXPECT_EQ(testsupport::takeStdout(), step.console);
    }
    EXPECT_TRUE(writer.frames.empty());
}

}  // namespace
}  // namespace processtest

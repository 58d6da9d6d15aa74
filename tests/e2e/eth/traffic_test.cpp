// Requests from the ECR to the terminal and messages back, through the running bridge.

#include "tests/e2e/eth/bridge_fixture.hpp"

#include <csignal>

namespace ethe2e {
namespace {

using namespace std::string_literals;

class EthTraffic : public ServingBridge {};

TEST_F(EthTraffic, AdmittedRequestsReachTheTerminalAsExactFrames) {
    struct Case {
        std::string request;
        std::string frame;
    };
    const std::vector<Case> cases = {
        {R"({"method":"Purchase","step":0})",
         R"({"method":"Purchase","step":0,"params":{"amount":"","discount":"","facepay":"","merchantId":""}})"
         "\0"s},
        {R"({"method":"Purchase","step":0,"params":{"facepay":"1","merchantId":"M","amount":"100","discount":"0","tip":"5"}})",
         R"({"method":"Purchase","step":0,"params":{"amount":"100","discount":"0","facepay":"1","merchantId":"M"}})"
         "\0"s},
        {R"({"method":"PingDevice","step":0,"params":{"x":"1"}})",
         R"({"method":"PingDevice","step":0})"
         "\0"s},
        {R"({"Method":"Audit","params":{"merchantId":"<&>\""}})",
         R"({"method":"Audit","step":0,"params":{"merchantId":"\u003c\u0026\u003e\""}})"
         "\0"s},
        {R"({"method":"PrintHTML","step":0,"params":{"html":"<b>&</b>"}})",
         R"({"method":"PrintHTML","step":0,"params":{"html":"<b>&</b>"}})"
         "\n\0"s},
        {R"({"method":"CustomJSON","step":0,"data":"{\"method\":\"Purchase\"}"})",
         R"({"method":"Purchase"})"
         "\0"s},
        {R"({"method":"CustomJSON","step":0})", "\0"s},
        {R"({"method":"ServiceMessage","step":0,"params":{"msgType":"getLastResult","x":"y"}})",
         R"({"method":"ServiceMessage","step":0,"params":{"msgType":"getLastResult"}})"
         "\0"s},
        {R"({"method":"ServiceRefPbP","step":0,"params":{"merchantId":"1","amount":"5","agreementNum":"7"}})",
         R"({"method":"ServiceRefPbP","step":0,"params":{"agreementNum":"7","amount":"5"}})"
         "\0"s},
    };
    testsupport::WsClient ecr;
    connectEcr(ecr);
    std::size_t from = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        auto outMark = bridge_->mark(Stream::out);
        ASSERT_FALSE(ecr.sendText(c.request));
        EXPECT_EQ(linkBytes(from, c.frame.size()), c.frame);
        from += c.frame.size();
        EXPECT_TRUE(bridge_->waitFor(
            Stream::out, "Wrote " + std::to_string(c.frame.size()) + " bytes.\n", 5s, outMark))
            << bridge_->out().substr(outMark);
    }
}

// Refused requests write nothing: the next bytes on the link are the frame of the admitted
// request sent after them.
TEST_F(EthTraffic, RefusedRequestsWriteNothing) {
    testsupport::WsClient ecr;
    connectEcr(ecr);
    for (const char* refused : {
             R"({"method":"Bogus","step":0})",
             R"({"method":"purchase","step":0})",
             R"({"method":"Purchase","step":1})",
             R"({"method":"ServiceMessage","step":0,"params":{"msgType":"Debug"}})",
             R"({"method":"ServiceMessage","step":0,"params":{"msgType":"nope"}})",
             R"({"method":"ServiceMessage","step":0})",
             R"({"method":"CustomJSON","step":0,"data":{"a":1}})",
         }) {
        ASSERT_FALSE(ecr.sendText(refused));
    }
    ASSERT_FALSE(ecr.sendText(R"({"method":"GetBalance","step":0})"));
    const std::string frame = R"({"method":"GetBalance","step":0})"
                              "\0"s;
    EXPECT_EQ(linkBytes(0, frame.size()), frame);
    // Nothing else follows.
    EXPECT_FALSE(terminal_->waitReceived(link_, frame.size() + 1, 300ms));
    auto received = ecr.receive(200ms);
    EXPECT_EQ(received.ec, boost::asio::error::timed_out) << "no reply for refused requests";
}

TEST_F(EthTraffic, TerminalMessagesReachTheEcrOneByOne) {
    testsupport::WsClient ecr;
    connectEcr(ecr);
    // Make sure the session is current before the terminal speaks.
    ASSERT_FALSE(ecr.sendText(R"({"method":"PingDevice","step":0})"));
    linkBytes(0, 33);

    auto expectMessage = [&](const std::string& text) {
        auto m = ecr.receive(5s);
        ASSERT_FALSE(m.ec) << m.ec.message();
        EXPECT_TRUE(m.text);
        EXPECT_EQ(m.data, text);
    };
    // Two answers in one write are two messages.
    terminal_->send(link_, "{\"a\":1}\0{\"b\":2}\0"s);
    expectMessage("{\"a\":1}");
    expectMessage("{\"b\":2}");
    // One answer in pieces is one message.
    terminal_->send(link_, "{\"c\":");
    auto early = ecr.receive(300ms);
    EXPECT_EQ(early.ec, boost::asio::error::timed_out) << "nothing before the 0x00";
    terminal_->send(link_, "3}\0"s);
    expectMessage("{\"c\":3}");
    // A lone 0x00 is an empty message; bytes are passed unchanged.
    terminal_->send(link_, "\0"s);
    expectMessage("");
    terminal_->send(link_, "\xff\x01 raw\0"s);
    expectMessage("\xff\x01 raw");
}

TEST_F(EthTraffic, DebugSwitchAnswersAndTracesBothDirections) {
    testsupport::WsClient ecr;
    connectEcr(ecr);
    const std::string debug =
        R"({"method":"ServiceMessage","step":0,"params":{"msgType":"debug"}})";
    ASSERT_FALSE(ecr.sendText(debug));
    auto on = ecr.receive(5s);
    ASSERT_FALSE(on.ec) << on.ec.message();
    EXPECT_EQ(
        on.data,
        R"({"method":"ServiceMessage","step":0,"params":{"msgType":"debugOn"},"error":false,"errorDescription":""})");

    const std::string frame = R"({"method":"Audit","step":0,"params":{"merchantId":"7"}})"
                              "\0"s;
    ASSERT_FALSE(ecr.sendText(R"({"method":"Audit","step":0,"params":{"merchantId":"7"}})"));
    EXPECT_EQ(linkBytes(0, frame.size()), frame);
    const std::string answer = R"({"method":"Audit","step":0,"params":{"result":"ok"}})"
                               "\0"s;
    terminal_->send(link_, answer);
    auto forwarded = ecr.receive(5s);
    ASSERT_FALSE(forwarded.ec);
    EXPECT_EQ(forwarded.data, answer.substr(0, answer.size() - 1));

    ASSERT_FALSE(ecr.sendText(debug));
    auto off = ecr.receive(5s);
    ASSERT_FALSE(off.ec);
    EXPECT_EQ(
        off.data,
        R"({"method":"ServiceMessage","step":0,"params":{"msgType":"debugOff"},"error":false,"errorDescription":""})");
    // Not traced any more.
    ASSERT_FALSE(ecr.sendText(R"({"method":"GetBalance","step":0})"));
    linkBytes(frame.size(), 32);
    terminal_->send(link_, "{}\0"s);
    ASSERT_FALSE(ecr.receive(5s).ec);

    auto bodies = traceBodies(dir_.read("trace.log"));
    // The frame written to the terminal and the terminal's answer, each with its 0x00.
    EXPECT_EQ(bodies, (std::vector<std::string>{traceHex(frame), traceHex(answer)}));
    // The log goes out through its own writer: wait for the line rather than look at once.
    EXPECT_TRUE(bridge_->waitFor(Stream::err, " DATA: {\"method\":\"ServiceMessage\"", 10s))
        << bridge_->err();
}

TEST_F(EthTraffic, NoTraceFileWhileDebugIsOff) {
    testsupport::WsClient ecr;
    connectEcr(ecr);
    ASSERT_FALSE(ecr.sendText(R"({"method":"GetBalance","step":0})"));
    linkBytes(0, 32);
    terminal_->send(link_, "{}\0"s);
    ASSERT_FALSE(ecr.receive(5s).ec);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "trace.log"));
}

// A terminal message before any ECR has connected is lost with one log line.
// "/echo" admits a handshake without Origin or from the page's own host, and refuses one
// from another host with 403 and an "upgrade:" line.
TEST_F(EthTraffic, OriginOfAnotherHostIsRefused) {
    const auto port = static_cast<std::uint16_t>(std::stoi(wsp_));
    const std::string self = "127.0.0.1:" + wsp_;
    struct Case {
        std::optional<std::string> origin;
        bool admitted;
    };
    const std::vector<Case> cases = {
        {std::nullopt, true},
        {"http://" + self, true},
        {"HTTP://127.0.0.1:" + wsp_, true},
        {"http://evil.example:" + wsp_, false},
        {"http://127.0.0.1:1", false},
    };
    for (const auto& c : cases) {
        auto mark = bridge_->mark(Stream::err);
        testsupport::WsClient ecr;
        testsupport::WsOptions options;
        options.origin = c.origin;
        auto ec = ecr.connect(port, options);
        const std::string label = c.origin.value_or("(no Origin)");
        if (c.admitted) {
            EXPECT_FALSE(ec) << label << ": " << ecr.response();
            ecr.close();
            EXPECT_TRUE(bridge_->waitForLine(Stream::err, "read:", 5s, mark)) << label;
        } else {
            EXPECT_EQ(ecr.status(), 403) << label;
            auto line = bridge_->waitForLine(Stream::err, "upgrade:", 5s, mark);
            ASSERT_TRUE(line) << label;
            EXPECT_EQ(line->find("upgrade: "), std::string::npos) << "no space after the label";
        }
    }
}

// One session at a time: a second ECR's handshake stays unanswered until the first ends,
// then it becomes the session that gets the terminal's messages.
TEST_F(EthTraffic, SecondEcrWaitsForTheFirstSession) {
    testsupport::WsClient first;
    connectEcr(first);
    testsupport::WsClient second;
    auto ec = second.connect(static_cast<std::uint16_t>(std::stoi(wsp_)), {}, 1s);
    EXPECT_EQ(ec, boost::asio::error::timed_out) << "the second handshake must wait";
    EXPECT_EQ(second.status(), 0);

    auto mark = bridge_->mark(Stream::err);
    first.close();
    ASSERT_FALSE(second.awaitHandshake(10s)) << second.response();
    EXPECT_EQ(second.status(), 101);
    ASSERT_TRUE(bridge_->waitForLine(Stream::err, "read:", 5s, mark));
    // Requests of the new session reach the terminal; its answers reach the new session.
    ASSERT_FALSE(second.sendText(R"({"method":"PingDevice","step":0})"));
    EXPECT_EQ(linkBytes(0, 33), std::string("{\"method\":\"PingDevice\",\"step\":0}\0", 33));
    terminal_->send(link_, "{\"to\":2}\0"s);
    auto m = second.receive(5s);
    ASSERT_FALSE(m.ec) << m.ec.message();
    EXPECT_EQ(m.data, "{\"to\":2}");
}

TEST_F(EthTraffic, MessageBeforeAnyEcrIsDropped) {
    auto mark = bridge_->mark(Stream::err);
    terminal_->send(link_, "{\"early\":1}\0"s);
    EXPECT_TRUE(bridge_->waitForLine(Stream::err, "Error in BuffHandler: ", 5s, mark));
    testsupport::WsClient ecr;
    connectEcr(ecr);
    ASSERT_FALSE(ecr.sendText(R"({"method":"PingDevice","step":0})"));
    linkBytes(0, 33);
    terminal_->send(link_, "{\"late\":1}\0"s);
    auto m = ecr.receive(5s);
    ASSERT_FALSE(m.ec);
    EXPECT_EQ(m.data, "{\"late\":1}");
}

}  // namespace
}  // namespace ethe2e

namespace ethe2e {
namespace {

// A stop request (console interrupt or service stop) ends the process with status 0 after
// the exit step has closed the terminal link.
TEST_F(EthTraffic, StopClosesTheLinkAndEndsWithStatus0) {
    {
        bridge_->signal(SIGINT);
        auto status = bridge_->waitExit(10s);
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exited);
        EXPECT_EQ(status->code, 0);
        EXPECT_TRUE(terminal_->waitClosed(link_, 5s));
        EXPECT_EQ(bridge_->err().find("Exception in main()"), std::string::npos);
    }
}

}  // namespace
}  // namespace ethe2e

// Terminal messages the ECR could not get, kept for its next session (-hold-answers): the
// real morva-json-eth against a fake terminal, one case per way a message is kept, delivered
// or dropped, each checked against the log, what the ECR receives and /status.

#include "bridge/diag/errors.hpp"
#include "tests/e2e/eth/bridge_fixture.hpp"
#include "tests/support/http_get.hpp"
#include "tests/support/log_lines.hpp"

#include <boost/asio/error.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

namespace ethe2e {
namespace {

using namespace std::string_literals;

// Track data as a terminal may put it into an answer's parameters: it must never reach the log.
const std::string track = "4111111111111111=25121010000012345678";

std::string answer(const std::string& method, const std::string& tag, std::size_t padding = 0) {
    return R"({"method":")" + method + R"(","step":0,"params":{"track2":")" + track +
           R"(","tag":")" + tag + R"(","pad":")" + std::string(padding, 'p') +
           R"("},"error":false})";
}

// libfaketime moves the bridge's clocks on when the test writes a new offset into its file, so
// that the age limit passes without the test waiting for it.
const std::filesystem::path fakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

struct Held {
    std::uint64_t now = 0;
    std::uint64_t deliveredLate = 0;
    std::uint64_t droppedByAge = 0;
    std::uint64_t droppedByBounds = 0;
};

class HeldRun {
  public:
    // hold: the -hold-answers value, if any.
    void start(std::optional<int> hold, bool fakeClock) {
        terminal_ = std::make_unique<FakeTerminal>();
        wsp_ = testsupport::freeTcpPortText();
        statusPort_ = testsupport::freeTcpPort();
        testsupport::ProcessOptions options;
        options.program = MORVA_ETH_BINARY;
        options.args = {"-ip",  "127.0.0.1", "-port",   terminal_->portText(),
                        "-wsp", wsp_,        "-status", "127.0.0.1:" + std::to_string(statusPort_)};
        if (hold) {
            options.args.push_back("-hold-answers");
            options.args.push_back(std::to_string(*hold));
        }
        options.workingDir = dir_.path();
        if (fakeClock) {
            clockFile_ = dir_.path() / "clock";
            setClock("+0");
            options.env = {{"LD_PRELOAD", fakeTime.string()},
                           {"FAKETIME_TIMESTAMP_FILE", clockFile_.string()},
                           {"FAKETIME_NO_CACHE", "1"}};
        }
        bridge_ = std::make_unique<testsupport::Process>(options);
        ASSERT_TRUE(waitForLinkReader(*bridge_)) << bridge_->err();
        ASSERT_TRUE(bridge_->waitForLine(Stream::err, "Socket waiting connection on", 20s));
        ASSERT_TRUE(terminal_->waitConnections(3, 20s));
    }

    void setClock(const std::string& offset) { std::ofstream(clockFile_) << offset << "\n"; }

    // The terminal sends one message; returns the forwarder's log lines for it, up to and with
    // the one containing `last`.
    std::vector<std::string> send(const std::string& message, const std::string& last) {
        const auto mark = bridge_->mark(Stream::err);
        terminal_->send(link, message + '\0');
        return linesUntil(mark, last);
    }

    // The log lines after `mark`, up to and with the first containing `needle`.
    std::vector<std::string> linesUntil(std::size_t mark, const std::string& needle) {
        auto end = bridge_->waitForLine(Stream::err, needle, 10s, mark);
        EXPECT_TRUE(end) << "no line with \"" << needle << "\":\n" << bridge_->err().substr(mark);
        auto lines = testsupport::logMessages(bridge_->err().substr(mark));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(needle) != std::string::npos) {
                lines.resize(i + 1);
                break;
            }
        }
        return lines;
    }

    void connect(testsupport::WsClient& ecr) {
        ASSERT_FALSE(testsupport::connectWithRetries(ecr, wsPort())) << "the ECR could not connect";
    }
    std::uint16_t wsPort() const { return static_cast<std::uint16_t>(std::stoi(wsp_)); }

    std::string receive(testsupport::WsClient& ecr) {
        auto m = ecr.receive(10s);
        EXPECT_FALSE(m.ec) << m.ec.message() << "\n" << bridge_->err();
        return m.data;
    }

    // Until a session opened after this has ended ("read:" logged).
    void endSession(testsupport::WsClient& ecr, std::size_t mark) {
        ecr.close();
        ASSERT_TRUE(bridge_->waitForLine(Stream::err, "read:", 10s, mark));
    }

    boost::json::value held() {
        auto response = testsupport::httpGet(statusPort_, "/status");
        EXPECT_FALSE(response.ec) << response.ec.message();
        return boost::json::parse(response.body).at("held");
    }
    // Waits until /status shows these figures (the bridge moves them just after the event).
    void expectHeld(Held want) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        boost::json::value h;
        for (;;) {
            h = held();
            if (h.at("now") == want.now && h.at("deliveredLate") == want.deliveredLate &&
                h.at("droppedByAge") == want.droppedByAge &&
                h.at("droppedByBounds") == want.droppedByBounds) {
                return;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "/status held: " << boost::json::serialize(h);
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    FakeTerminal& terminal() { return *terminal_; }
    testsupport::Process& bridge() { return *bridge_; }
    static constexpr std::size_t link = 2;

  private:
    testsupport::TempDir dir_{"morva-held-e2e"};
    std::unique_ptr<FakeTerminal> terminal_;
    std::string wsp_;
    std::uint16_t statusPort_ = 0;
    std::filesystem::path clockFile_;
    std::unique_ptr<testsupport::Process> bridge_;
};

const std::string errorLine = "Error in BuffHandler:  ";
const std::string heldLine = "Held for the next session: ";
const std::string deliveredLine = "Delivered held message: ";

std::string text(morva::bridge::errc e) {
    return make_error_code(e).message();
}
std::string text(boost::asio::error::basic_errors e) {
    return make_error_code(e).message();
}

struct HeldCase {
    const char* name;
    std::optional<int> hold;
    bool fakeClock;
    std::function<void(HeldRun&)> run;
    Held after;  // /status at the end
};

const HeldCase heldCases[] = {
    {"NoSessionYet",
     30,
     false,
     [](HeldRun& r) {
         const auto message = answer("Purchase", "a");
         EXPECT_EQ(r.send(message, heldLine),
                   (std::vector<std::string>{errorLine + text(morva::bridge::errc::noSession),
                                             heldLine + "Purchase"}));
         r.expectHeld({1, 0, 0, 0});
         const auto mark = r.bridge().mark(Stream::err);
         testsupport::WsClient ecr;
         r.connect(ecr);
         EXPECT_EQ(r.receive(ecr), message);
         EXPECT_EQ(r.linesUntil(mark, deliveredLine).back(), deliveredLine + "Purchase");
     },
     {0, 1, 0, 0}},
    {"SessionEnded",
     30,
     false,
     [](HeldRun& r) {
         testsupport::WsClient gone;
         r.connect(gone);
         r.endSession(gone, 0);
         const auto message = answer("Refund", "b");
         EXPECT_EQ(r.send(message, heldLine),
                   (std::vector<std::string>{errorLine + text(boost::asio::error::not_connected),
                                             heldLine + "Refund"}));
         testsupport::WsClient ecr;
         r.connect(ecr);
         EXPECT_EQ(r.receive(ecr), message);
     },
     {0, 1, 0, 0}},
    // The ECR stops reading with a small receive window, so the write of a large message is
    // under way when its connection breaks: part of it may have reached that till, and the
    // whole message goes to the next session.
    {"ConnectionBrokenMidWrite",
     30,
     false,
     [](HeldRun& r) {
         testsupport::WsClient stalled;
         stalled.tcp().receiveBuffer(4096);
         r.connect(stalled);
         const auto message = answer("PrintHTML", "c", 600000);
         const auto mark = r.bridge().mark(Stream::err);
         const std::size_t had = stalled.tcp().buffer().size();
         r.terminal().send(HeldRun::link, message + '\0');
         ASSERT_FALSE(stalled.tcp().readAtLeast(had + 1, 10s)) << "the write never began";
         stalled.drop();
         auto lines = r.linesUntil(mark, heldLine);
         ASSERT_GE(lines.size(), 2u);
         EXPECT_EQ(lines[lines.size() - 2].substr(0, errorLine.size()), errorLine);
         EXPECT_EQ(lines.back(), heldLine + "PrintHTML");
         testsupport::WsClient ecr;
         r.connect(ecr);
         EXPECT_EQ(r.receive(ecr), message);
     },
     {0, 1, 0, 0}},
    // A message the terminal sends while the kept ones are being delivered comes after them.
    {"KeptGoFirstInOrder",
     30,
     false,
     [](HeldRun& r) {
         std::vector<std::string> kept;
         for (const char* method : {"Purchase", "Refund", "Purchase"}) {
             kept.push_back(answer(method, std::to_string(kept.size()), 200000));
             r.send(kept.back(), heldLine);
         }
         const auto mark = r.bridge().mark(Stream::err);
         testsupport::WsClient ecr;
         ecr.tcp().receiveBuffer(16384);
         r.connect(ecr);
         // The first kept message is on its way and cannot finish while the ECR reads nothing.
         const std::size_t had = ecr.tcp().buffer().size();
         ASSERT_FALSE(ecr.tcp().readAtLeast(had + 1, 10s));
         const auto newer = answer("GetBalance", "newer");
         r.terminal().send(HeldRun::link, newer + '\0');
         for (const auto& expected : kept) {
             EXPECT_EQ(r.receive(ecr), expected);
         }
         EXPECT_EQ(r.receive(ecr), newer);
         auto lines = r.linesUntil(mark, deliveredLine + "Purchase");
         EXPECT_EQ(lines.back(), deliveredLine + "Purchase");
         EXPECT_EQ(r.bridge().err().substr(mark).find(errorLine), std::string::npos)
             << "the newer message was not delivered at once";
     },
     {0, 3, 0, 0}},
    {"OlderThanTheLimitDropped",
     1,
     true,
     [](HeldRun& r) {
         r.send(answer("Purchase", "old"), heldLine);
         r.setClock("+3");
         const auto mark = r.bridge().mark(Stream::err);
         testsupport::WsClient ecr;
         r.connect(ecr);
         EXPECT_EQ(r.linesUntil(mark, "Dropped held message").back(),
                   "Dropped held message older than 1 s: Purchase");
         const auto newer = answer("GetBalance", "new");
         r.terminal().send(HeldRun::link, newer + '\0');
         EXPECT_EQ(r.receive(ecr), newer);
     },
     {0, 0, 1, 0}},
    {"CountBoundDropsTheOldest",
     30,
     false,
     [](HeldRun& r) {
         std::vector<std::string> sent;
         for (int i = 0; i < 66; ++i) {
             sent.push_back(answer("M" + std::to_string(i), "n"));
             r.send(sent.back(), heldLine);
         }
         // Each after the line of the message that made room short.
         r.linesUntil(0, "1 MiB: M1");
         std::vector<std::string> dropLines;
         for (const auto& line : testsupport::logMessages(r.bridge().err())) {
             if (line.rfind("Dropped", 0) == 0) {
                 dropLines.push_back(line);
             }
         }
         EXPECT_EQ(dropLines, (std::vector<std::string>{
                                  "Dropped held message beyond 64 messages or 1 MiB: M0",
                                  "Dropped held message beyond 64 messages or 1 MiB: M1"}));
         r.expectHeld({64, 0, 0, 2});
         testsupport::WsClient ecr;
         r.connect(ecr);
         for (int i = 2; i < 66; ++i) {
             ASSERT_EQ(r.receive(ecr), sent[static_cast<std::size_t>(i)]);
         }
     },
     {0, 64, 0, 2}},
    {"ByteBoundDropsTheOldest",
     30,
     false,
     [](HeldRun& r) {
         std::vector<std::string> sent;
         for (const char* method : {"X0", "X1", "X2"}) {
             sent.push_back(answer(method, "big", 400000));
             r.send(sent.back(), heldLine);
         }
         EXPECT_NE(r.bridge().err().find("Dropped held message beyond 64 messages or 1 MiB: X0"),
                   std::string::npos);
         testsupport::WsClient ecr;
         r.connect(ecr);
         EXPECT_EQ(r.receive(ecr), sent[1]);
         EXPECT_EQ(r.receive(ecr), sent[2]);
     },
     {0, 2, 0, 1}},
    {"NothingKeptWithoutTheOption",
     std::nullopt,
     false,
     [](HeldRun& r) {
         EXPECT_EQ(r.send(answer("Purchase", "lost"), errorLine),
                   (std::vector<std::string>{errorLine + text(morva::bridge::errc::noSession)}));
         testsupport::WsClient ecr;
         r.connect(ecr);
         const auto newer = answer("GetBalance", "only");
         r.terminal().send(HeldRun::link, newer + '\0');
         EXPECT_EQ(r.receive(ecr), newer);
         EXPECT_EQ(r.bridge().err().find("held"), std::string::npos);
         EXPECT_EQ(r.bridge().err().find("Held"), std::string::npos);
         EXPECT_EQ(r.held().at("seconds"), 0);
     },
     {0, 0, 0, 0}},
};

void PrintTo(const HeldCase& c, std::ostream* out) {
    *out << c.name;
}

class EthHeldAnswers : public ::testing::TestWithParam<HeldCase> {};

TEST_P(EthHeldAnswers, Case) {
    const HeldCase& c = GetParam();
    if (c.fakeClock && !std::filesystem::exists(fakeTime)) {
        GTEST_SKIP() << "needs libfaketime (Debian package faketime) at " << fakeTime;
    }
    HeldRun run;
    run.start(c.hold, c.fakeClock);
    if (HasFatalFailure()) {
        return;
    }
    c.run(run);
    run.expectHeld(c.after);
    // Only methods in the log: never the parameters, which may hold card data.
    EXPECT_EQ(run.bridge().err().find(track), std::string::npos) << run.bridge().err();
    EXPECT_EQ(run.bridge().err().find("track2"), std::string::npos);
}

std::string caseName(const ::testing::TestParamInfo<HeldCase>& c) {
    return c.param.name;
}

INSTANTIATE_TEST_SUITE_P(Table, EthHeldAnswers, ::testing::ValuesIn(heldCases), caseName);

}  // namespace
}  // namespace ethe2e

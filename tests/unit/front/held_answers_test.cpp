// The forwarder with -hold-answers, on a clock of the test's own: ages at their limit, the
// bounds, and the one name the log may show of a message.

#include "front/held_answers.hpp"
#include "tests/unit/front/front_fixture.hpp"

#include <sstream>

namespace fronttest {
namespace {

using morva::front::HeldAnswers;
using testsupport::WsClient;

class HeldFront : public FrontTest {
  protected:
    HeldFront() { heldStore = &heldAnswers; }

    // Milliseconds on the held messages' clock; moved by the test only.
    std::atomic<long long> nowMs{0};
    HeldAnswers heldAnswers{
        io.get_executor(), 5s, &statusRecord, {3, 100}, [this] {
            return HeldAnswers::Clock::time_point(std::chrono::milliseconds(nowMs.load()));
        }};

    // Queues a message while no session can take it; returns once it is kept.
    void keep(const std::string& message, const std::string& method) {
        auto mark = log.mark();
        queueMessage(message);
        EXPECT_EQ(logLine("Held for the next session:", mark),
                  "Held for the next session: " + method);
    }

    morva::status::HeldCounters counts() {
        auto get =
            [](morva::status::BridgeStatus& s) -> asio::awaitable<morva::status::HeldCounters> {
            co_return s.held;
        };
        return onIo(get(statusRecord));
    }
};

TEST_F(HeldFront, AMessageAtTheAgeLimitIsDeliveredAndOneJustOlderIsDropped) {
    keep(R"({"method":"Purchase","n":1})", "Purchase");
    nowMs = 1;
    keep(R"({"method":"Refund","n":2})", "Refund");
    nowMs = 5001;  // Purchase is 5.001 s old, Refund exactly 5 s
    auto mark = log.mark();
    WsClient client;
    open(client);
    EXPECT_EQ(client.receive(10s).data, R"({"method":"Refund","n":2})");
    EXPECT_EQ(logLine("Dropped held message", mark),
              "Dropped held message older than 5 s: Purchase");
    EXPECT_EQ(logLine("Delivered held message", mark), "Delivered held message: Refund");
    EXPECT_EQ(client.receive(100ms).ec, asio::error::timed_out);
    const auto c = counts();
    EXPECT_EQ(c.seconds, 5u);
    EXPECT_EQ(c.now, 0u);
    EXPECT_EQ(c.deliveredLate, 1u);
    EXPECT_EQ(c.droppedByAge, 1u);
}

TEST_F(HeldFront, BoundsDropTheOldestOrAMessageTooLargeOnItsOwn) {
    for (const char* m : {"A", "B", "C"}) {
        keep(std::string(R"({"method":")") + m + "\"}", m);
    }
    auto mark = log.mark();
    keep(R"({"method":"D"})", "D");
    EXPECT_EQ(logLine("Dropped", mark), "Dropped held message beyond 3 messages or 100 bytes: A");
    // Too large alone: it goes, and the others stay.
    mark = log.mark();
    keep(R"({"method":"Big","pad":")" + std::string(100, 'x') + "\"}", "Big");
    EXPECT_EQ(logLine("Dropped", mark), "Dropped held message beyond 3 messages or 100 bytes: Big");
    EXPECT_EQ(counts().now, 3u);
    WsClient client;
    open(client);
    for (const char* m : {"B", "C", "D"}) {
        EXPECT_EQ(client.receive(10s).data, std::string(R"({"method":")") + m + "\"}");
    }
    EXPECT_EQ(counts().droppedByBounds, 2u);
    EXPECT_EQ(counts().deliveredLate, 3u);
}

// The messages of one read that find the session gone are each logged and kept, in order,
// and the next session gets them so.
TEST_F(HeldFront, ARunThatFindsTheSessionGoneIsKeptWholeAndInOrder) {
    {
        WsClient gone;
        open(gone);
        auto closed = log.mark();
        gone.close();
        logLine("read:", closed);
    }
    auto mark = log.mark();
    queueRun({R"({"method":"A"})", R"({"method":"B"})", R"({"method":"C"})"});
    logLine("Held for the next session: C", mark);
    std::vector<std::string> held;
    std::istringstream lines(log.text().substr(mark));
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Held for the next session:") != std::string::npos) {
            held.push_back(testsupport::withoutLogPrefix(line));
        }
    }
    EXPECT_EQ(held, (std::vector<std::string>{"Held for the next session: A",
                                              "Held for the next session: B",
                                              "Held for the next session: C"}));
    EXPECT_EQ(counts().now, 3u);
    WsClient client;
    open(client);
    for (const char* m : {"A", "B", "C"}) {
        EXPECT_EQ(client.receive(10s).data, std::string(R"({"method":")") + m + "\"}");
    }
}

TEST(HeldMethodName, OnlyAPlainMethodNameIsShown) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"method":"Purchase","params":{"pan":"4111111111111111"}})", "Purchase"},
        {R"({"params":{"method":"Purchase"},"Method":"X"})", "(no method)"},
        {R"({"method":"4111111111111111"})", "(no method)"},
        {R"({"method":"Purchase 4111"})", "(no method)"},
        {R"({"method":"Pay\"ment"})", "(no method)"},
        {R"({"method":""})", "(no method)"},
        {R"({"method":7})", "(no method)"},
        {R"({"method":")" + std::string(65, 'a') + "\"}", "(no method)"},
        {R"(["method","Purchase"])", "(no method)"},
        {"not JSON", "(no method)"},
        {"", "(no method)"},
        {std::string("{\"method\":\"A\"}\0{\"method\":\"B\"}", 29), "(no method)"},
    };
    for (const auto& [message, name] : cases) {
        EXPECT_EQ(morva::front::heldMethodName(message), name) << message;
    }
}

}  // namespace
}  // namespace fronttest

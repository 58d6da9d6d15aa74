// The frames and the judging that every probe and identification shares.

#include "link/handshake/answer.hpp"
#include "bridge/diag/print_buf.hpp"
#include "fakes.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/log_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::logMessages;

const std::string acceptedPing =
    R"({"method":"PingDevice","step":0,"params":{"code":"00","responseCode":"0000"},)"
    R"("error":false,"errorDescription":""})";

TEST(Frames, ProbeFrameIsThirtyFourBytesWithAZeroOnEachSide) {
    EXPECT_EQ(morva::link::handshake::probeRequest(), R"({"method":"PingDevice","step":0})");
    const std::string frame = morva::link::handshake::probeFrame();
    ASSERT_EQ(frame.size(), 34u);
    EXPECT_EQ(morva::diag::hexLine(frame),
              "0 7b 22 6d 65 74 68 6f 64 22 3a 22 50 69 6e 67 44 65 76 69 63 65 22 2c 22 73 74 "
              "65 70 22 3a 30 7d 0 \n");
}

TEST(Frames, IdentifyFrameIsTheDocumentAndOneZero) {
    const std::string frame = morva::link::handshake::identifyFrame();
    ASSERT_EQ(frame.size(), 69u);
    EXPECT_EQ(
        frame,
        std::string(R"({"method":"ServiceMessage","step":0,"params":{"msgType":"identify"}})") +
            std::string(1, '\0'));
}

struct ProbeCase {
    const char* name;
    std::string document;
    bool accepted;
    bool unreadable;  // logs the unmarshalling line
};

TEST(JudgeProbeAnswer, AcceptsOnlyTheExactAnswer) {
    const std::vector<ProbeCase> cases = {
        {"full answer", acceptedPing, true, false},
        {"without error members",
         R"({"method":"PingDevice","step":0,"params":{"code":"00","responseCode":"0000"}})", true,
         false},
        {"further parameters",
         R"({"method":"PingDevice","step":0,"params":{"code":"00","extra":"x","responseCode":"0000"}})",
         true, false},
        {"key in other case",
         R"({"Method":"PingDevice","STEP":0,"Params":{"code":"00","responseCode":"0000"}})", true,
         false},
        {"code 0",
         R"({"method":"PingDevice","step":0,"params":{"code":"0","responseCode":"0000"}})", false,
         false},
        {"code 000",
         R"({"method":"PingDevice","step":0,"params":{"code":"000","responseCode":"0000"}})", false,
         false},
        {"responseCode 00",
         R"({"method":"PingDevice","step":0,"params":{"code":"00","responseCode":"00"}})", false,
         false},
        {"method in other case",
         R"({"method":"pingdevice","step":0,"params":{"code":"00","responseCode":"0000"}})", false,
         false},
        {"step 1",
         R"({"method":"PingDevice","step":1,"params":{"code":"00","responseCode":"0000"}})", false,
         false},
        {"error true",
         R"({"method":"PingDevice","step":0,"params":{"code":"00","responseCode":"0000"},"error":true})",
         false, false},
        {"error description",
         R"({"method":"PingDevice","step":0,"params":{"code":"00","responseCode":"0000"},"errorDescription":"busy"})",
         false, false},
        {"no params", R"({"method":"PingDevice","step":0})", false, false},
        {"null params", R"({"method":"PingDevice","step":0,"params":null})", false, false},
        {"code as a number",
         R"({"method":"PingDevice","step":0,"params":{"code":0,"responseCode":"0000"}})", false,
         true},
        {"empty document", "", false, true},
        {"two documents", acceptedPing + std::string(1, '\0') + acceptedPing, false, true},
    };
    for (const auto& c : cases) {
        testsupport::captureStderr();
        const bool verdict = morva::link::handshake::judgeProbeAnswer(c.document);
        const auto lines = logMessages(testsupport::takeStderr());
        EXPECT_EQ(verdict, c.accepted) << c.name;
        if (c.unreadable) {
            ASSERT_EQ(lines.size(), 1u) << c.name;
            EXPECT_EQ(lines[0].rfind("Сбой демаршалинга JSON: ", 0), 0u)
                << c.name << ": " << lines[0];
            EXPECT_GT(lines[0].size(), std::string("Сбой демаршалинга JSON: ").size()) << c.name;
        } else {
            EXPECT_TRUE(lines.empty()) << c.name << ": " << lines[0];
        }
    }
}

const std::string identifyPrefix = R"({"method":"ServiceMessage","step":0,"params":{)";

TEST(JudgeIdentifyAnswer, LogsVendorAndModelOfAnAcceptedAnswer) {
    struct Case {
        std::string document;
        std::string line;
    };
    const std::vector<Case> cases = {
        {identifyPrefix +
             R"("model":"X1","msgType":"identify","result":"true","vendor":"ABC"},"error":false,"errorDescription":""})",
         "Vendor: ABC,  model: X1"},
        {identifyPrefix + R"("msgType":"identify","result":"true","vendor":"ABC"}})",
         "Vendor: ABC,  model: "},
        // Readable but not an accepted identification: empty vendor and model.
        {identifyPrefix +
             R"("model":"X1","msgType":"identify","result":"true","vendor":"ABC"},"errorDescription":"x"})",
         "Vendor: ,  model: "},
        {identifyPrefix +
             R"("model":"X1","msgType":"identify","result":"true","vendor":"ABC"},"error":true})",
         "Vendor: ,  model: "},
        {identifyPrefix + R"("model":"X1","msgType":"Identify","result":"true","vendor":"ABC"}})",
         "Vendor: ,  model: "},
        {identifyPrefix + R"("model":"X1","msgType":"identify","result":"TRUE","vendor":"ABC"}})",
         "Vendor: ,  model: "},
        {R"({"method":"ServiceMessage","step":1,"params":{"msgType":"identify","result":"true","vendor":"ABC"}})",
         "Vendor: ,  model: "},
        {"null", "Vendor: ,  model: "},
    };
    for (const auto& c : cases) {
        testsupport::captureStderr();
        morva::link::handshake::judgeIdentifyAnswer(c.document);
        const auto lines = logMessages(testsupport::takeStderr());
        ASSERT_EQ(lines.size(), 1u) << c.document;
        EXPECT_EQ(lines[0], c.line) << c.document;
    }
}

// A negative answer ("result" alone decides, whatever the rest says) and an unreadable one
// are the fatal line for the program to write; nothing is logged for them here.
TEST(JudgeIdentifyAnswer, NegativeAndUnreadableAnswersAreReturnedAsTheFailure) {
    struct Case {
        std::string document;
        std::string fatal;  // a prefix of it when it ends in ": "
    };
    const std::vector<Case> cases = {
        {identifyPrefix + R"("result":"false"}})", "Identify error"},
        {R"({"method":"Other","step":3,"params":{"result":"false","vendor":"ABC"},"error":true})",
         "Identify error"},
        {identifyPrefix + R"("msgType":"identify","n":5}})", "Identify error: "},
        {"", "Identify error: "},
    };
    for (const auto& c : cases) {
        testsupport::captureStderr();
        auto identity = morva::link::handshake::judgeIdentifyAnswer(c.document);
        EXPECT_EQ(testsupport::takeStderr(), "") << c.document;
        ASSERT_TRUE(identity.fatal) << c.document;
        if (c.fatal.ends_with(": ")) {
            EXPECT_EQ(identity.fatal->rfind(c.fatal, 0), 0u) << *identity.fatal;
            EXPECT_GT(identity.fatal->size(), c.fatal.size());
        } else {
            EXPECT_EQ(*identity.fatal, c.fatal);
        }
        EXPECT_EQ(identity.vendor, "");
        EXPECT_EQ(identity.model, "");
    }
}

}  // namespace

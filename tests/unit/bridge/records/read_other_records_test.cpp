// Reading the pass-through request and the reply record.
#include "bridge/records/encode.hpp"
#include "bridge/records/read.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using morva::records::commonResponse;
using morva::records::jsonEntityCustom;

struct CustomCase {
    const char* name;
    std::string text;
    std::optional<std::string> failure;
    jsonEntityCustom filled;
};

TEST(ReadCustom, Cases) {
    const CustomCase cases[] = {
        {"pass-through request",
         R"({"method":"CustomJSON","data":"{\"method\":\"X\"}"})",
         std::nullopt,
         {"CustomJSON", R"({"method":"X"})"}},
        {"the envelope's other members are unknown here",
         R"({"method":"CustomJSON","step":"x","params":{"a":1},"data":"d"})",
         std::nullopt,
         {"CustomJSON", "d"}},
        {"folded key", R"({"DATA":"d","Data":"e"})", std::nullopt, {"", "e"}},
        {"null data keeps what was read", R"({"data":"d","data":null})", std::nullopt, {"", "d"}},
        {"top-level null", "null", std::nullopt, {}},
        {"data as an object",
         R"({"method":"CustomJSON","data":{"method":"X"}})",
         R"(cannot read object into field "data" (string expected))",
         {"CustomJSON", ""}},
        {"data as a number",
         R"({"data":12})",
         R"(cannot read number 12 into field "data" (string expected))",
         {}},
        {"malformed",
         R"({"method":"CustomJSON","data":"x")",
         "invalid JSON: incomplete JSON at offset 33",
         {}},
    };
    for (const auto& c : cases) {
        jsonEntityCustom out{"stale", "stale"};
        auto failure = morva::records::read(c.text, out);
        EXPECT_EQ(failure ? std::optional(failure->text) : std::nullopt, c.failure) << c.name;
        EXPECT_EQ(morva::records::encode(out), morva::records::encode(c.filled)) << c.name;
    }
}

struct ReplyCase {
    const char* name;
    std::string text;
    std::optional<std::string> failure;
    commonResponse filled;
};

TEST(ReadReply, Cases) {
    const ReplyCase cases[] = {
        {"full reply",
         R"({"method":"identify","step":0,"params":{"vendor":"V","model":"M"},"error":false,)"
         R"("errorDescription":""})",
         std::nullopt,
         {"identify", 0, {{"model", "M"}, {"vendor", "V"}}, false, ""}},
        {"error reply",
         R"({"method":"PingDevice","error":true,"errorDescription":"Нет связи"})",
         std::nullopt,
         {"PingDevice", 0, {}, true, "Нет связи"}},
        {"folded keys",
         R"({"ERROR":true,"errordescription":"x","ErrorDescription":"y"})",
         std::nullopt,
         {"", 0, {}, true, "y"}},
        {"null error keeps false", R"({"error":null})", std::nullopt, {}},
        {"null error after true keeps true",
         R"({"error":true,"error":null})",
         std::nullopt,
         {"", 0, {}, true, ""}},
        {"later error wins", R"({"error":true,"error":false})", std::nullopt, {}},
        {"unknown members",
         R"({"method":"m","data":"x","extra":[true]})",
         std::nullopt,
         {"m", 0, {}, false, ""}},
        {"error as text",
         R"({"method":"m","error":"true"})",
         R"(cannot read string "true" into field "error" (boolean expected))",
         {"m", 0, {}, false, ""}},
        {"error as a number",
         R"({"error":1,"step":3})",
         "cannot read number 1 into field \"error\" (boolean expected)",
         {"", 3, {}, false, ""}},
        {"description as a boolean",
         R"({"errorDescription":false})",
         "cannot read boolean false into field \"errorDescription\" (string expected)",
         {}},
        {"step with a fraction",
         R"({"step":0.0})",
         "cannot read number 0.0 into field \"step\" (integer expected)",
         {}},
        {"non-string parameter",
         R"({"params":{"model":7,"vendor":"V"}})",
         R"(cannot read number 7 into parameter "model" (string expected))",
         {"", 0, {{"vendor", "V"}}, false, ""}},
        {"malformed", R"({"error":tru})", "invalid JSON: syntax error at offset 12", {}},
    };
    for (const auto& c : cases) {
        commonResponse out{"stale", 9, {{"old", "x"}}, true, "stale"};
        auto failure = morva::records::read(c.text, out);
        EXPECT_EQ(failure ? std::optional(failure->text) : std::nullopt, c.failure) << c.name;
        EXPECT_EQ(morva::records::encode(out), morva::records::encode(c.filled)) << c.name;
    }
}

TEST(ReadReply, WhatTheEncoderWritesReadsBack) {
    commonResponse reply{"debug", -3, {{"a<", "\"\\\n\x01"}, {"é", "\u2028"}}, true, "<b>&\t\x7f"};
    commonResponse back;
    auto failure = morva::records::read(morva::records::encode(reply), back);
    ASSERT_FALSE(failure) << failure->text;
    EXPECT_EQ(morva::records::encode(back), morva::records::encode(reply));
}

}  // namespace

#pragma once
// Small checks shared by the Wine tests of the two programs.

#include "tests/support/http_get.hpp"
#include "tests/support/log_lines.hpp"
#include "tests/support/ws_client.hpp"

#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace winetest {

// The whole content of a file ("" when it does not exist).
inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines of a text, without their line feeds; a last line without one counts too.
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Polls `condition` until it holds or the time is up.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A service serves its page only after detection and identification, which run after the
// manager has seen "running": asks for it until it comes.
inline std::optional<testsupport::HttpResponse> waitForPage(std::uint16_t port,
                                                            std::chrono::milliseconds timeout) {
    testsupport::HttpResponse page;
    if (!eventually(
            [&] {
                page = testsupport::httpGet(port, "/", std::chrono::seconds(2));
                return !page.ec && page.status == 200;
            },
            timeout)) {
        return std::nullopt;
    }
    return page;
}

// The log file of morva-json-eth.exe run as a service against the simulator: nothing but
// whole dated lines, the identification before the waiting line on `wsp`.
inline void expectServiceLog(const std::filesystem::path& logFile, std::uint16_t wsp) {
    const std::string logText = fileText(logFile);
    ASSERT_FALSE(logText.empty()) << logFile << " is missing or empty";
    EXPECT_EQ(logText.back(), '\n');
    EXPECT_EQ(logText.find('\r'), std::string::npos);
    const std::vector<std::string> logged = linesOf(logText);
    for (const std::string& line : logged) {
        EXPECT_TRUE(testsupport::hasLogPrefix(line)) << line;
    }
    auto loggedAt = [&](const std::string& text) {
        for (std::size_t i = 0; i < logged.size(); ++i) {
            if (testsupport::isLogLine(logged[i], text)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    const int vendor = loggedAt("Vendor: Morva,  model: SIM-1");
    const int waiting = loggedAt("Socket waiting connection on * : " + std::to_string(wsp));
    EXPECT_GE(vendor, 0) << logText;
    EXPECT_GT(waiting, vendor) << logText;
}

// The waiting line is logged just before the server listens: connect until it answers.
// Nothing when no upgrade was answered in time.
inline std::unique_ptr<testsupport::WsClient> connectEcr(std::uint16_t port,
                                                         std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto ecr = std::make_unique<testsupport::WsClient>();
        if (!ecr->connect(port)) {
            return ecr;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace winetest

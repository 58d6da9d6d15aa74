#pragma once
// Small checks shared by the Wine tests of the two programs.

#include "tests/support/ws_client.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace winetest {

// "2021/01/27 10:00:00 " in front of `text`, and nothing else on the line.
inline bool isLogLine(const std::string& line, const std::string& text) {
    if (line.size() != 20 + text.size() || line.compare(20, std::string::npos, text) != 0) {
        return false;
    }
    const std::string shape = "dddd/dd/dd dd:dd:dd ";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (shape[i] == 'd' ? !digit : line[i] != shape[i]) {
            return false;
        }
    }
    return true;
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

#pragma once
// The link's write and the ECR session's send as request processing sees them, recording
// what they are handed, for tests and fuzz targets that run on one io thread. With `overlap`
// each call lets the other tasks run before it returns, as a real write or send suspends,
// so that calls from several request tasks overlap.

#include "bridge/process/interfaces.hpp"

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <string>
#include <vector>

namespace testsupport {

// Lets the other tasks run before the caller goes on.
inline boost::asio::awaitable<void> yieldOnce() {
    co_await boost::asio::post(co_await boost::asio::this_coro::executor,
                               boost::asio::use_awaitable);
}

class RecordingWriter : public morva::bridge::FrameWriter {
  public:
    std::vector<std::string> frames;  // one entry per write call, as handed over
    boost::system::error_code failWith;
    bool overlap = false;
    int inFlight = 0;
    int maxInFlight = 0;

    boost::asio::awaitable<boost::system::error_code> write(std::string frame) override {
        frames.push_back(std::move(frame));
        maxInFlight = std::max(maxInFlight, ++inFlight);
        if (overlap) {
            co_await yieldOnce();
        }
        --inFlight;
        co_return failWith;
    }
};

class RecordingSender : public morva::bridge::SessionSender {
  public:
    std::vector<std::string> messages;  // one entry per send call
    boost::system::error_code failWith;
    bool overlap = false;

    boost::asio::awaitable<boost::system::error_code> send(std::string text) override {
        messages.push_back(std::move(text));
        if (overlap) {
            co_await yieldOnce();
        }
        co_return failWith;
    }
};

}  // namespace testsupport

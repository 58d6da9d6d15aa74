#pragma once
// The forwarder as a link test sees it: each read's messages are handed to the test through a
// rendezvous channel, so that the test takes them when it is ready and the reader waits until
// it has.

#include "bridge/process/terminal_sink.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <string>
#include <vector>

namespace testsupport {

class ChannelSink final : public morva::bridge::TerminalSink {
  public:
    using Channel = boost::asio::experimental::channel<void(boost::system::error_code,
                                                            std::vector<std::string>)>;

    explicit ChannelSink(const boost::asio::any_io_executor& executor) : reads(executor, 0) {}

    boost::asio::awaitable<void> forward(std::vector<std::string> messages) override {
        // A closed channel drops them: the test is over.
        (void)co_await reads.async_send(boost::system::error_code{}, std::move(messages),
                                        boost::asio::as_tuple(boost::asio::use_awaitable));
    }

    Channel reads;
};

}  // namespace testsupport

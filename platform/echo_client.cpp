// Until each system keeps one socket per client, an echo of the client is a single echo.

#include "platform/icmp_echo.hpp"

namespace platform {

struct EchoClient::Impl {
    std::string host;
};

EchoClient::EchoClient(boost::asio::any_io_executor) : impl_(std::make_unique<Impl>()) {}
EchoClient::~EchoClient() = default;

void EchoClient::setHost(std::string host) {
    impl_->host = std::move(host);
}

boost::asio::awaitable<EchoResult> EchoClient::echo(std::chrono::milliseconds timeout) {
    co_return co_await echoOnce(impl_->host, timeout);
}

void EchoClient::close() {}

}  // namespace platform

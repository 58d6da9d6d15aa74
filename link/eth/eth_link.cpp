#include "link/eth/eth_link.hpp"

#include "bridge/diag/log.hpp"
#include "bridge/handshake/probe.hpp"

#include <boost/asio/co_spawn.hpp>
#include <exception>
#include <optional>

namespace eth {

EthLink::EthLink(boost::asio::any_io_executor executor, handshake::TcpLinkHandle& handle,
                 std::atomic<bool>& reconnecting, const diag::Tracer& tracer,
                 bridge::TerminalQueue& queue, EthTimings timings)
    : executor_(executor),
      handle_(handle),
      reconnecting_(reconnecting),
      tracer_(tracer),
      queue_(queue),
      timings_(timings),
      probe_([this](std::vector<std::int32_t> limits) { return probeDevice(std::move(limits)); }),
      echo_(platform::echoOnce),
      writeLock_(executor) {}

handshake::TcpEnv EthLink::tcpEnv() const {
    return handshake::TcpEnv{settings_.deviceAddress, reconnecting_, handle_};
}

boost::asio::awaitable<bool> EthLink::probeDevice(std::vector<std::int32_t> limits) {
    const handshake::TcpEnv env = tcpEnv();
    std::optional<std::int32_t> limit;
    if (!limits.empty()) {
        limit = limits.front();
    }
    const bool confirmed = co_await handshake::connectionProbe(env, limit);
    co_return confirmed;
}

void EthLink::spawn(boost::asio::awaitable<void> task) {
    // A fault in the reader or the reconnection leaves the bridge without a link: let it
    // unwind out of the io_context to the entry point, which ends the process.
    boost::asio::co_spawn(executor_, std::move(task), [](std::exception_ptr fault) {
        if (fault) {
            std::rethrow_exception(fault);
        }
    });
}

namespace {
void reportSettings(const LinkSettings& settings) {
    diag::console("OS " + settings.osName + " detected\n\n");
    diag::console("Connection options: " + settings.deviceAddress + " WebSoket: " + settings.wsp +
                  "\n\n");
}
}  // namespace

boost::asio::awaitable<void> EthLink::DetectDevice(std::string ip, std::string port,
                                                   std::string wsp) {
    settings_ = makeLinkSettings(std::move(ip), std::move(port), std::move(wsp));
    reportSettings(settings_);
    std::vector<std::int32_t> defaultLimit;
    const bool confirmed = co_await probe_(std::move(defaultLimit));
    if (!confirmed) {
        diag::fatal("Handshake failed");
    }
}

}  // namespace eth

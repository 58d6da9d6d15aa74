#pragma once
// The Ethernet terminal link: start-up detection, the link reader with its reconnection,
// and the write path with its reachability test.

#include "bridge/diag/trace.hpp"
#include "bridge/handshake/link_handle.hpp"
#include "bridge/handshake/tcp_env.hpp"
#include "bridge/process/interfaces.hpp"
#include "bridge/process/terminal_queue.hpp"
#include "link/eth/settings.hpp"
#include "link/eth/timings.hpp"
#include "platform/async_lock.hpp"
#include "platform/icmp_echo.hpp"

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace eth {

using TcpSocket = handshake::TcpLinkHandle::Socket;

class EthLink final : public bridge::FrameWriter {
  public:
    // connectionProbe with its optional connect time limit (only the first element counts;
    // none: the default); true when the terminal is confirmed.
    using Probe = std::function<boost::asio::awaitable<bool>(std::vector<std::int32_t>)>;
    using Echo = std::function<boost::asio::awaitable<platform::EchoResult>(
        std::string, std::chrono::milliseconds)>;

    EthLink(boost::asio::any_io_executor executor, handshake::TcpLinkHandle& handle,
            std::atomic<bool>& reconnecting, const diag::Tracer& tracer,
            bridge::TerminalQueue& queue, EthTimings timings = {});

    // connectionProbe on the device address unless a test puts another in.
    void setProbe(Probe probe) { probe_ = std::move(probe); }
    // platform::echoOnce unless a test puts another in.
    void setEcho(Echo echo) { echo_ = std::move(echo); }

    const LinkSettings& settings() const { return settings_; }
    // What the TCP handshakes need: the device address, the flag and the link handle.
    handshake::TcpEnv tcpEnv() const;

    // Stores the link settings, reports them and has the probe confirm the terminal;
    // "Handshake failed" ends the process otherwise.
    boost::asio::awaitable<void> DetectDevice(std::string ip, std::string port, std::string wsp);

    // The link reader: connects, cuts the stream at every 0x00 and hands each message to the
    // terminal queue; on failure closes the connection, starts reconnect and ends.
    boost::asio::awaitable<void> Listener();

    // Raises the reconnecting flag, lets the probe connect again and starts a new reader.
    boost::asio::awaitable<void> reconnect();

    // True when the terminal did not answer one echo.
    boost::asio::awaitable<bool> connIsClosed();

    // Writes one whole frame (with its 0x00) after the reachability test. Concurrent calls
    // go out one after another. timeoutSeconds: only the first element counts; none: the
    // default write time-out.
    boost::asio::awaitable<boost::system::error_code> writeEth(
        std::string frame, std::vector<std::int32_t> timeoutSeconds = {});

    boost::asio::awaitable<boost::system::error_code> write(std::string frame) override {
        return writeEth(std::move(frame));
    }

  private:
    boost::asio::awaitable<bool> probeDevice(std::vector<std::int32_t> limits);
    boost::asio::awaitable<std::shared_ptr<TcpSocket>> openConnection();
    void spawn(boost::asio::awaitable<void> task);

    boost::asio::any_io_executor executor_;
    handshake::TcpLinkHandle& handle_;
    std::atomic<bool>& reconnecting_;
    const diag::Tracer& tracer_;
    bridge::TerminalQueue& queue_;
    EthTimings timings_;
    LinkSettings settings_;
    Probe probe_;
    Echo echo_;
    // Held by one writer from its first attempt to its last, so a frame resumed after a
    // partial write is not split by another task's frame.
    platform::AsyncLock writeLock_;
};

}  // namespace eth

#pragma once
// The Ethernet terminal link, one object that owns the terminal connection: start-up
// detection, the run loop (connect, read, on loss close and reconnect), the write path with
// its reachability echo, and the exit step's close.

#include "bridge/diag/fatal_line.hpp"
#include "bridge/diag/trace.hpp"
#include "bridge/process/interfaces.hpp"
#include "bridge/process/terminal_sink.hpp"
#include "bridge/status/bridge_status.hpp"
#include "link/common/outbox.hpp"
#include "link/eth/link_handle.hpp"
#include "link/eth/reachability.hpp"
#include "link/eth/settings.hpp"
#include "link/eth/tcp_env.hpp"
#include "link/eth/tcp_probe.hpp"
#include "link/eth/timings.hpp"

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace morva::link::eth {

using TcpSocket = TcpLinkHandle::Socket;

class EthLink final : public bridge::FrameWriter {
  public:
    // connectionProbe with its connect time limit (none: the default).
    using Probe =
        std::function<boost::asio::awaitable<ProbeOutcome>(std::optional<std::chrono::seconds>)>;

    EthLink(boost::asio::any_io_executor executor, const diag::Tracer& tracer,
            bridge::TerminalSink& sink, status::BridgeStatus& status, EthTimings timings = {});

    // connectionProbe on the device address unless a test puts another in.
    void setProbe(Probe probe) { probe_ = std::move(probe); }
    // The platform's echo client unless a test puts another in.
    void setReachability(std::unique_ptr<Reachability> echo) { echo_ = std::move(echo); }

    const LinkSettings& settings() const { return settings_; }
    // What the TCP handshakes need: the device address, the flag and the link's handle.
    TcpEnv tcpEnv();
    // Set while the link is re-established; request processing refuses requests then.
    const std::atomic<bool>& reconnecting() const { return reconnecting_; }

    // Stores the link settings, reports them and has the probe confirm the terminal; the
    // failure "Handshake failed" (or the probe's own) otherwise.
    boost::asio::awaitable<diag::FatalLine> DetectDevice(std::string ip, std::string port,
                                                         std::string wsp);

    // The link's loop: connects ("net.Dial: <error>" is returned as the failure), cuts the stream
    // at every 0x00 and hands each message to the forwarder (the sink); on loss logs "conn.Read:
    // <error>", closes the connection and reconnects with the reconnection probe (its failure is
    // returned). Returns nothing when that probe was not confirmed: the link then has no
    // reader for the rest of the process.
    boost::asio::awaitable<diag::FatalLine> Listener();

    // Opens the echo socket once, after the start-up lines: when it cannot be opened the
    // cause line comes now rather than with the first request, and the status record says so.
    // Requests are treated as before (each is dropped as "disconnection").
    void checkEcho();

    // True when the terminal did not answer one echo.
    boost::asio::awaitable<bool> connIsClosed();

    // Writes one whole frame (with its 0x00) after the reachability echo, in the order of
    // the calls, within the write time-out (none: the default). While the link is down the
    // frame waits for the next connection up to the write time-out plus the reconnection's
    // limit, counted from the loss.
    boost::asio::awaitable<boost::system::error_code> writeEth(
        std::string frame, std::optional<std::chrono::seconds> timeout = std::nullopt);

    // writeEth, and a failure logged as "conn.Write: <error>".
    boost::asio::awaitable<boost::system::error_code> write(std::string frame) override;

    boost::asio::awaitable<void> waitForRoom() override { return outbox_.waitForRoom(); }
    bool mustWaitForRoom() const override { return outbox_.mustWaitForRoom(); }

    // The exit step: closes the connection last made to the device address (the probe's,
    // identification's or the reader's); an error for the caller to log.
    boost::system::error_code close();

  private:
    // Raises the reconnecting flag for the reconnection probe (60 s connect limit).
    boost::asio::awaitable<ProbeOutcome> reconnect();
    boost::asio::awaitable<void> readUntilLoss(std::shared_ptr<TcpSocket> socket);
    boost::asio::awaitable<ProbeOutcome> probeDevice(std::optional<std::chrono::seconds> limit);
    // The cause line once per process, and the status record's note.
    void noEchoSocket(const boost::system::error_code& ec);
    bool connectionStands() const { return connection_ && connection_->is_open(); }
    void traceFrame(std::string_view bytes) const;
    std::function<void(const diag::TraceFaults&)> traceFaultReport() const;
    boost::system::error_code finishWrite(const std::string& frame, std::size_t written,
                                          boost::system::error_code result,
                                          std::chrono::steady_clock::time_point started);

    boost::asio::any_io_executor executor_;
    const diag::Tracer& tracer_;
    bridge::TerminalSink& sink_;
    status::BridgeStatus& status_;
    EthTimings timings_;
    LinkSettings settings_;
    std::atomic<bool> reconnecting_{false};
    // Every connect to the device address stores its connection here; the exit step closes it.
    TcpLinkHandle lastConnection_;
    // The reader's connection while it stands; the only one frames are written on (the
    // outbox holds it too, by its generation).
    std::shared_ptr<TcpSocket> connection_;
    std::uint64_t connectionGeneration_ = 0;
    Probe probe_;
    std::unique_ptr<Reachability> echo_;
    bool echoCauseLogged_ = false;
    // The debug switch's switch-on count when a trace fault was last shown; 0: never.
    mutable std::atomic<unsigned> traceFaultRound_{0};
    // The frames from their arrival until they are written or given up, in arrival order, and
    // the one writer that writes them on the reader's connection.
    link::Outbox outbox_;
};

}  // namespace morva::link::eth

#include "link/eth/eth_link.hpp"

#include "bridge/diag/log.hpp"
#include "link/eth/tcp_probe.hpp"
#include "util/net.hpp"

namespace morva::link::eth {

using boost::system::error_code;

EthLink::EthLink(asio::any_io_executor executor, const diag::Tracer& tracer,
                 bridge::TerminalSink& sink, status::BridgeStatus& status, EthTimings timings)
    : executor_(executor),
      tracer_(tracer),
      sink_(sink),
      status_(status),
      timings_(timings),
      probe_([this](std::optional<std::chrono::seconds> limit) { return probeDevice(limit); }),
      echo_(std::make_unique<PlatformReachability>(executor)),
      outbox_(executor, link::OutboxSettings{
                            .gather = 64,
                            .connectionWait = timings.writeTimeout + timings.reconnectLimit,
                            .retryFailedWrites = true,
                            .retryPause = timings.retryPause,
                        }) {}

TcpEnv EthLink::tcpEnv() {
    return TcpEnv{settings_.deviceAddress, reconnecting_, lastConnection_};
}

asio::awaitable<ProbeOutcome> EthLink::probeDevice(std::optional<std::chrono::seconds> limit) {
    const TcpEnv env = tcpEnv();
    co_return co_await connectionProbe(env, limit);
}

namespace {
void reportSettings(const LinkSettings& settings) {
    diag::console("OS " + settings.osName + " detected\n\n");
    diag::console("Connection options: " + settings.deviceAddress + " WebSoket: " + settings.wsp +
                  "\n\n");
}
}  // namespace

asio::awaitable<diag::FatalLine> EthLink::DetectDevice(std::string ip, std::string port,
                                                       std::string wsp) {
    settings_ = makeLinkSettings(std::move(ip), std::move(port), std::move(wsp));
    status_.link.address = settings_.deviceAddress;
    reportSettings(settings_);
    auto outcome = co_await probe_(std::nullopt);
    if (outcome.fatal) {
        co_return outcome.fatal;
    }
    if (!outcome.confirmed) {
        co_return std::string("Handshake failed");
    }
    co_return std::nullopt;
}

std::function<void(const diag::TraceFaults&)> EthLink::traceFaultReport() const {
    // The link lives until the process ends, so the report may reach it on the log's writer
    // thread. The log says nothing of a trace file this program cannot open or write, only of
    // one it cannot close; the console says it once after each switch-on.
    return [this](const diag::TraceFaults& faults) {
        if (faults.close) {
            diag::log("Error logging:", faults.close);
        }
        if (const auto& fault = faults.open ? faults.open : faults.write; fault) {
            const unsigned round = tracer_.debug().switchOns();
            if (traceFaultRound_.exchange(round) != round) {
                diag::consoleCauseLine(diag::traceFaultLine(tracer_.path(), fault) + "\n");
            }
        }
    };
}

void EthLink::traceFrame(std::string_view bytes) const {
    // Appended on the log's writer thread, so that the io thread never waits for the disk.
    // While debug is off (the usual case) nothing is built for it.
    if (tracer_.debug().isOn()) {
        tracer_.traceInOrder(bytes, traceFaultReport());
    }
}

asio::awaitable<error_code> EthLink::write(std::string frame) {
    error_code ec = co_await writeEth(std::move(frame));
    if (ec) {
        diag::log("conn.Write:", ec);
    }
    co_return ec;
}

error_code EthLink::close() {
    error_code ec;
    if (auto socket = lastConnection_.current(); socket && socket->is_open()) {
        socket->close(ec);
    }
    return ec;
}

}  // namespace morva::link::eth

#include "cmd/morva-json-eth/run_eth.hpp"

#include "bridge/diag/log.hpp"
#include "cmd/common/serve_front.hpp"
#include "cmd/common/status_listener.hpp"
#include "link/eth/tcp_identify.hpp"
#include "util/port.hpp"

namespace morva::cmd::eth {

namespace {

// Detection tries any address until its time is up; one that cannot be an address is the
// command line's fault rather than the terminal's.
diag::FatalKind detectionFailureKind(const EthOptions& options) {
    if (options.ip.empty() || !util::parsePort(options.port)) {
        return diag::FatalKind::badArguments;
    }
    return diag::FatalKind::terminalNotFound;
}

}  // namespace

boost::asio::awaitable<void> run(cmd::SharedState& state, link::eth::EthLink& link,
                                 front::FrontContext& front, const EthOptions& options) {
    cmd::startStatusListener(state, front.hosts);
    if (auto fatal = co_await link.DetectDevice(options.ip, options.port, options.wsp)) {
        diag::fatal(*fatal, detectionFailureKind(options));
    }
    const link::eth::TcpEnv env = link.tcpEnv();
    const auto identity = co_await link::eth::ModelCheck(env);
    // Without the ICMP right every request would be dropped: said at start, not at the first.
    co_await cmd::serveIdentified(
        state, identity, [&link] { return link.Listener(); }, front, link.settings().wsp,
        [&link] { link.checkEcho(); });
}

}  // namespace morva::cmd::eth

#include "cmd/morva-json-eth/run_eth.hpp"

#include "bridge/diag/log.hpp"
#include "cmd/common/program.hpp"
#include "cmd/common/serve_front.hpp"
#include "cmd/common/status_listener.hpp"
#include "link/eth/tcp_identify.hpp"

namespace morva::cmd::eth {

namespace {

// The link's loop for the rest of the process; a connect or reconnection that fails ends it.
boost::asio::awaitable<void> runLink(link::eth::EthLink& link) {
    if (auto fatal = co_await link.Listener()) {
        diag::fatal(*fatal);
    }
}

}  // namespace

boost::asio::awaitable<void> run(cmd::SharedState& state, link::eth::EthLink& link,
                                 front::FrontContext& front, const EthOptions& options) {
    cmd::startStatusListener(state, front.hosts);
    if (auto fatal = co_await link.DetectDevice(options.ip, options.port, options.wsp)) {
        diag::fatal(*fatal);
    }
    const link::eth::TcpEnv env = link.tcpEnv();
    auto identity = co_await link::eth::ModelCheck(env);
    if (identity.fatal) {
        diag::fatal(*identity.fatal);
    }
    state.status.link.vendor = identity.vendor;
    state.status.link.model = identity.model;
    cmd::spawnTask(state.io.get_executor(), runLink(link));
    // Without the ICMP right every request would be dropped: said at start, not at the first.
    co_await cmd::serveFront(state, front, link.settings().wsp, [&link] { link.checkEcho(); });
}

}  // namespace morva::cmd::eth

#include "cmd/morva-json-eth/run_eth.hpp"

#include "bridge/handshake/model_check.hpp"
#include "cmd/common/program.hpp"
#include "cmd/common/serve_front.hpp"
#include "cmd/common/status_listener.hpp"

namespace ethcmd {

boost::asio::awaitable<void> run(cmd::SharedState& state, eth::EthLink& link,
                                 front::FrontContext& front, const EthOptions& options) {
    cmd::startStatusListener(state, front.hosts);
    co_await link.DetectDevice(options.ip, options.port, options.wsp);
    const handshake::TcpEnv env = link.tcpEnv();
    co_await handshake::ModelCheck(env);
    cmd::spawnTask(state.io.get_executor(), link.Listener());
    // The Ethernet reader traces the terminal's messages itself, so the forwarder does not.
    co_await cmd::serveFront(state, front, link.settings().wsp);
}

}  // namespace ethcmd

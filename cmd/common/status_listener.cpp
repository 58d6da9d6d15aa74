#include "cmd/common/status_listener.hpp"

#include "bridge/diag/log.hpp"
#include "cmd/common/banner.hpp"
#include "cmd/common/program.hpp"
#include "cmd/common/serve_front.hpp"
#include "front/status/status_listener.hpp"

namespace morva::cmd {

void startStatusListener(SharedState& state, const front::HostPolicy& hosts) {
    if (!state.statusAddress) {
        return;
    }
    boost::asio::ip::tcp::acceptor acceptor(state.io);
    if (auto ec = front::openStatusListener(acceptor, *state.statusAddress)) {
        diag::fatal("status listener " + *state.statusAddress + ":", ec, servingFailureKind(ec));
    }
    front::ListenerConfig config;
    config.context = [&state] {
        status::ReportContext context;
        context.version = MORVA_VERSION;
        context.build = buildIdentifier(MORVA_BUILD_ID);
        context.debugOn = state.debug.isOn();
        context.logLinesDropped = diag::droppedOutputLines();
        return context;
    };
    config.hostAllowed = [&hosts](std::string_view host) { return hosts.allows(host); };
    spawnTask(state.io.get_executor(),
              front::serveStatus(std::move(acceptor), state.status, std::move(config)));
}

}  // namespace morva::cmd

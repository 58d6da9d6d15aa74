#include "cmd/common/status_listener.hpp"

#include "bridge/diag/log.hpp"
#include "front/status/status_listener.hpp"
#include "cmd/common/banner.hpp"
#include "cmd/common/program.hpp"

namespace cmd {

void startStatusListener(SharedState& state, const front::HostPolicy& hosts) {
    if (!state.statusAddress) {
        return;
    }
    boost::asio::ip::tcp::acceptor acceptor(state.io);
    if (auto ec = status::openStatusListener(acceptor, *state.statusAddress)) {
        diag::fatal("status listener " + *state.statusAddress + ":", ec);
    }
    status::ListenerConfig config;
    config.context = [&state] {
        status::ReportContext context;
        context.version = MORVA_VERSION;
        context.build = buildIdentifier(MORVA_BUILD_ID);
        context.debugOn = state.debug.isOn();
        return context;
    };
    config.hostAllowed = [&hosts](std::string_view host) { return hosts.allows(host); };
    spawnTask(state.io.get_executor(),
              status::serveStatus(std::move(acceptor), state.status, std::move(config)));
}

}  // namespace cmd

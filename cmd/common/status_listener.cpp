#include "cmd/common/status_listener.hpp"

#include "bridge/status/status_listener.hpp"
#include "cmd/common/program.hpp"

namespace cmd {

boost::system::error_code startStatusListener(SharedState& state, std::string_view addressAndPort,
                                              std::function<bool(std::string_view)> hostAllowed) {
    boost::asio::ip::tcp::acceptor acceptor(state.io);
    if (auto ec = status::openStatusListener(acceptor, addressAndPort)) {
        return ec;
    }
    status::ListenerConfig config;
    config.context = [&state] {
        status::ReportContext context;
        context.version = MORVA_VERSION;
        context.build = MORVA_BUILD_ID;
        context.debugOn = state.debug.isOn();
        return context;
    };
    config.hostAllowed = std::move(hostAllowed);
    spawnTask(state.io.get_executor(),
              status::serveStatus(std::move(acceptor), state.status, std::move(config)));
    return {};
}

}  // namespace cmd

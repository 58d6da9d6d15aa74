#include "cmd/morva-json-usb/run_usb.hpp"

#include "bridge/diag/log.hpp"
#include "cmd/common/serve_front.hpp"
#include "cmd/common/status_listener.hpp"
#include "link/handshake/model_check.hpp"
#include "link/serial/command_line.hpp"

namespace morva::cmd::usb {

boost::asio::awaitable<void> run(cmd::SharedState& state, SerialState& serialState,
                                 link::serial::SerialLink& link,
                                 link::handshake::PortOpener& opener, front::FrontContext& front,
                                 std::vector<std::string> words) {
    cmd::startStatusListener(state, front.hosts);
    if (auto fatal = co_await link::serial::DetectDevice(words, serialState.settings,
                                                         serialState.discovery, opener)) {
        const bool badWords =
            link::serial::readComPortWords(words).kind == link::serial::ComPortChoice::Kind::bad;
        diag::fatal(*fatal,
                    badWords ? diag::FatalKind::badArguments : diag::FatalKind::terminalNotFound);
    }
    state.status.link.address = serialState.settings.portName;
    const auto identity =
        co_await link::handshake::ModelCheck(serialState.settings.portName, opener);
    // This program has no WebSocket port option; the link traces the terminal's messages.
    co_await cmd::serveIdentified(
        state, identity, [&link] { return link.Listener(); }, front, "3000");
}

}  // namespace morva::cmd::usb

#include "cmd/morva-json-usb/run_usb.hpp"

#include "bridge/handshake/model_check.hpp"
#include "cmd/common/program.hpp"
#include "cmd/common/serve_front.hpp"
#include "cmd/common/status_listener.hpp"

namespace usbcmd {

boost::asio::awaitable<void> run(cmd::SharedState& state, SerialState& serialState,
                                 serial::SerialLink& link, handshake::PortOpener& opener,
                                 front::FrontContext& front, std::vector<std::string> words) {
    cmd::startStatusListener(state, front.hosts);
    co_await serial::DetectDevice(words, serialState.settings, serialState.discovery, opener);
    co_await handshake::ModelCheck(serialState.settings.portName, opener);
    cmd::spawnTask(state.io.get_executor(), link.Listener());
    // This program has no WebSocket port option.
    co_await cmd::serveFront(state, front, "3000", &state.tracer);
}

}  // namespace usbcmd

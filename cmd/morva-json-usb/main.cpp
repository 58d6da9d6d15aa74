// morva-json-usb: the bridge to a payment terminal on a USB or COM serial port.

#include "bridge/diag/log.hpp"
#include "bridge/process/process.hpp"
#include "cmd/common/entry_point.hpp"
#include "cmd/common/program.hpp"
#include "cmd/common/serve_front.hpp"
#include "cmd/common/shared_state.hpp"
#include "cmd/morva-json-usb/run_usb.hpp"
#include "link/serial/serial_link.hpp"
#include "link/serial/serial_stream.hpp"
#include "platform/command_line.hpp"

#include <boost/asio/io_context.hpp>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    boost::asio::io_context io;
    morva::cmd::SharedState state(io);
    state.status.program = "morva-json-usb";
    morva::cmd::usb::SerialState serialState;
    morva::link::serial::SerialLink link(io.get_executor(), serialState.settings, state.forwarder,
                                         state.tracer, state.status);
    morva::link::serial::SerialPortOpener opener(io.get_executor());
    morva::bridge::ProcessContext processing{link, state.session, state.debug, link.reconnecting(),
                                             state.status.counters};
    morva::front::FrontContext front(io.get_executor(), processing, state.session);

    // The arguments are read by DetectDevice, once the service runs.
    std::vector<std::string> words = morva::platform::commandLineWords(argc, argv);
    morva::cmd::program program(io.get_executor(), [&] {
        return morva::cmd::usb::run(state, serialState, link, opener, front, words);
    });

    morva::cmd::EntrySteps steps;
    steps.application = "USB/COM";
    steps.program = "morva-json-usb";
    steps.arguments = words;
    // The common options are taken out first, so the serial words are judged as they always
    // were.
    steps.readCommandLine = [&]() -> std::optional<int> {
        auto extracted = morva::cmd::extractCommonOptions(words);
        if (extracted.failure) {
            morva::diag::errorOutput(*extracted.failure + "\n");
            return 2;
        }
        words = std::move(extracted.rest);
        return morva::cmd::takeCommonOptions(extracted.options, state, front);
    };
    steps.closeLink = [&] { return link.close(); };
    morva::cmd::endProcess(morva::cmd::runEntryPoint(io, program, steps));
}

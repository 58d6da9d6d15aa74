// morva-json-usb: the bridge to a payment terminal on a USB or COM serial port.

#include "bridge/process/process.hpp"
#include "cmd/common/entry_point.hpp"
#include "cmd/common/program.hpp"
#include "cmd/common/serve_front.hpp"
#include "cmd/common/shared_state.hpp"
#include "cmd/morva-json-usb/run_usb.hpp"
#include "link/serial/serial_link.hpp"
#include "link/serial/serial_stream.hpp"

#include <boost/asio/io_context.hpp>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    boost::asio::io_context io;
    cmd::SharedState state(io);
    state.status.program = "morva-json-usb";
    usbcmd::SerialState serialState;
    serial::SerialLink link(io.get_executor(), serialState.settings, state.queue, state.tracer,
                            state.status);
    serial::SerialPortOpener opener(io.get_executor());
    bridge::ProcessContext processing{link, state.session, state.debug, link.reconnecting(),
                                      state.status.counters};
    front::FrontContext front(io.get_executor(), processing, state.session);

    // The arguments are read by DetectDevice, once the service runs.
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    cmd::program program(io.get_executor(), [&] {
        return usbcmd::run(state, serialState, link, opener, front, words);
    });

    cmd::EntrySteps steps;
    steps.application = "USB/COM";
    // The common options are taken out first, so the serial words are judged as they always
    // were.
    steps.readCommandLine = [&]() -> std::optional<int> {
        auto extracted = cmd::extractCommonOptions(words);
        if (extracted.failure) {
            std::cerr << *extracted.failure << "\n";
            return 2;
        }
        words = std::move(extracted.rest);
        return cmd::takeCommonOptions(extracted.options, state, front);
    };
    steps.closeLink = [&] { return link.close(); };
    cmd::endProcess(cmd::runEntryPoint(io, program, steps));
}

// morva-json-eth: the bridge to a payment terminal over TCP.

#include "bridge/diag/log.hpp"
#include "bridge/process/process.hpp"
#include "cmd/common/entry_point.hpp"
#include "cmd/common/program.hpp"
#include "cmd/common/serve_front.hpp"
#include "cmd/common/shared_state.hpp"
#include "cmd/morva-json-eth/options.hpp"
#include "cmd/morva-json-eth/run_eth.hpp"
#include "link/eth/eth_link.hpp"
#include "platform/command_line.hpp"

#include <boost/asio/io_context.hpp>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    boost::asio::io_context io;
    morva::cmd::SharedState state(io);
    state.status.program = "morva-json-eth";
    morva::link::eth::EthLink link(io.get_executor(), state.tracer, state.forwarder, state.status);
    morva::bridge::ProcessContext processing{link, state.session, state.debug, link.reconnecting(),
                                             state.status.counters};
    morva::front::FrontContext front(io.get_executor(), processing, state.session);

    morva::cmd::eth::EthOptions options;
    morva::cmd::program program(io.get_executor(),
                                [&] { return morva::cmd::eth::run(state, link, front, options); });

    morva::cmd::EntrySteps steps;
    steps.application = "ethernet";
    steps.program = "morva-json-eth";
    steps.arguments = morva::platform::commandLineWords(argc, argv);
    steps.readCommandLine = [&]() -> std::optional<int> {
        // Through the log's writer: a service's log file gets the reason too.
        std::ostringstream err;
        auto parsed = morva::cmd::eth::parseOptions(steps.arguments, err);
        morva::diag::errorOutput(err.str());
        options = parsed.options;
        if (parsed.exitStatus) {
            return parsed.exitStatus;
        }
        return morva::cmd::takeCommonOptions(options.common, state, front);
    };
    steps.closeLink = [&] { return link.close(); };
    morva::cmd::endProcess(morva::cmd::runEntryPoint(io, program, steps));
}

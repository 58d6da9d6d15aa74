// morva-json-eth: the bridge to a payment terminal over TCP.

#include "bridge/process/process.hpp"
#include "cmd/common/entry_point.hpp"
#include "cmd/common/program.hpp"
#include "cmd/common/serve_front.hpp"
#include "cmd/common/shared_state.hpp"
#include "cmd/morva-json-eth/options.hpp"
#include "cmd/morva-json-eth/run_eth.hpp"
#include "link/eth/eth_link.hpp"

#include <boost/asio/io_context.hpp>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    boost::asio::io_context io;
    morva::cmd::SharedState state(io);
    state.status.program = "morva-json-eth";
    morva::link::eth::EthLink link(io.get_executor(), state.tracer, state.queue, state.status);
    morva::bridge::ProcessContext processing{link, state.session, state.debug, link.reconnecting(),
                                             state.status.counters};
    morva::front::FrontContext front(io.get_executor(), processing, state.session);

    morva::cmd::eth::EthOptions options;
    morva::cmd::program program(io.get_executor(),
                                [&] { return morva::cmd::eth::run(state, link, front, options); });

    morva::cmd::EntrySteps steps;
    steps.application = "ethernet";
    steps.readCommandLine = [&]() -> std::optional<int> {
        std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        auto parsed = morva::cmd::eth::parseOptions(args, std::cerr);
        options = parsed.options;
        if (parsed.exitStatus) {
            return parsed.exitStatus;
        }
        return morva::cmd::takeCommonOptions(options.common, state, front);
    };
    steps.closeLink = [&] { return link.close(); };
    morva::cmd::endProcess(morva::cmd::runEntryPoint(io, program, steps));
}

#include "link/eth/tcp_probe.hpp"

#include "bridge/diag/log.hpp"
#include "bridge/diag/stop_watch.hpp"
#include "link/eth/connect_attempts.hpp"
#include "link/handshake/answer.hpp"
#include "link/handshake/close_on_exit.hpp"

namespace morva::link::eth {

boost::asio::awaitable<ProbeOutcome> connectionProbe(
    const TcpEnv& env, std::optional<std::chrono::seconds> connectLimit) {
    diag::console("\nProbing device at addr: " + env.deviceAddress + "\n");
    const std::chrono::milliseconds limit =
        connectLimit ? std::chrono::milliseconds(*connectLimit) : env.timings.connectLimit;

    diag::StopWatch watch;
    watch.Start();

    auto connected = co_await connectWithRetry(env, limit, watch);
    if (connected.ec) {
        co_return ProbeOutcome{false, diag::fatalText("Device detection error:", connected.ec)};
    }
    TcpStream& stream = *connected.stream;
    link::handshake::CloseOnExit closer{stream};

    diag::log("Internal port:", localAddress(stream.socket()));
    if (env.reconnecting.load()) {
        diag::log("Restored after disconnection. Extended handshake procedure skipped...");
        co_return ProbeOutcome{true, {}};
    }

    const std::string frame = link::handshake::announceProbeFrame();
    if (auto ec = co_await stream.write(boost::asio::buffer(frame))) {
        diag::log("port.Write:", ec);
        co_return ProbeOutcome{};
    }

    auto answer = co_await readTcpAnswer(stream, env.timings, watch);
    if (!answer) {
        diag::log("Timeout");
        co_return ProbeOutcome{};
    }
    link::handshake::printReceived(*answer);
    co_return ProbeOutcome{link::handshake::judgeProbeAnswer(*answer), {}};
}

}  // namespace morva::link::eth

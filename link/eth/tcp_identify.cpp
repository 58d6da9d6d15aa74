#include "link/eth/tcp_identify.hpp"

#include "bridge/diag/errors.hpp"
#include "bridge/diag/log.hpp"
#include "bridge/diag/print_buf.hpp"
#include "bridge/diag/sleep.hpp"
#include "bridge/diag/stop_watch.hpp"
#include "link/eth/connect_attempts.hpp"
#include "link/handshake/close_on_exit.hpp"

namespace morva::link::eth {

namespace {
link::handshake::Identity failed(std::string line) {
    link::handshake::Identity identity;
    identity.fatal = std::move(line);
    return identity;
}
}  // namespace

boost::asio::awaitable<link::handshake::Identity> ModelCheck(const TcpEnv& env) {
    diag::log("Start ModelCheck");
    co_await diag::sleepWithParams(link::handshake::pauseMillis(env.timings.pauseBeforeConnect),
                                   "m");

    diag::StopWatch watch;
    watch.Start();
    auto connected = co_await connectWithRetry(env, env.timings.connectLimit, watch);
    if (connected.ec) {
        co_return failed(diag::fatalText("Identify error:", connected.ec));
    }
    TcpStream& stream = *connected.stream;
    link::handshake::CloseOnExit closer{stream};

    diag::log("Internal port:", localAddress(stream.socket()));
    const std::string frame = link::handshake::identifyFrame();
    diag::console("Data to send: ==================\n" + diag::hexLine(frame) +
                  "=======================\n");
    if (auto ec = co_await stream.write(boost::asio::buffer(frame))) {
        co_return failed(diag::fatalText("Identify error:", ec));
    }

    auto answer = co_await readTcpAnswer(stream, env.timings, watch);
    if (!answer) {
        co_return failed(diag::fatalText("Identify error:", bridge::errc::timeout));
    }
    link::handshake::printReceived(*answer);
    co_return link::handshake::judgeIdentifyAnswer(*answer);
}

}  // namespace morva::link::eth

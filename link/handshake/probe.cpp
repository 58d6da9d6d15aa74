#include "link/handshake/probe.hpp"

#include "bridge/diag/cause_line.hpp"
#include "bridge/diag/log.hpp"
#include "bridge/diag/print_buf.hpp"
#include "bridge/diag/sleep.hpp"
#include "bridge/diag/stop_watch.hpp"
#include "link/handshake/answer.hpp"
#include "link/handshake/close_on_exit.hpp"

#include <chrono>
#include <memory>

namespace morva::link::handshake {

boost::asio::awaitable<bool> comPortProbe(std::string portName, PortOpener& opener,
                                          SerialTimings timings) {
    diag::console("\nProbing port: " + portName + "\n");
    boost::system::error_code openError;
    std::unique_ptr<Stream> port = opener.open(portName, openError);
    if (openError || !port) {
        diag::log("port.Open:", openError);
        diag::consoleCause(opener.openFailureCause(portName, openError));
        co_return false;
    }
    CloseOnExit closer{*port};

    const std::string frame = announceProbeFrame();
    if (auto ec = co_await port->write(boost::asio::buffer(frame))) {
        diag::log("port.Write:", ec);
        co_return false;
    }

    co_await diag::sleepWithParams(pauseMillis(timings.pauseBeforeRead), "m");
    diag::StopWatch watch;
    watch.Start();

    auto answer = co_await readAnswer(
        *port, AnswerReading{timings.answerLimit, timings.pauseAfterFailedRead, true}, watch);
    if (!answer) {
        diag::log("Timeout");
        co_return false;
    }
    co_return judgeProbeAnswer(*answer);
}

}  // namespace morva::link::handshake

#include "link/handshake/model_check.hpp"

#include "bridge/diag/errors.hpp"
#include "bridge/diag/log.hpp"
#include "bridge/diag/print_buf.hpp"
#include "bridge/diag/sleep.hpp"
#include "bridge/diag/stop_watch.hpp"
#include "link/handshake/answer.hpp"
#include "link/handshake/close_on_exit.hpp"

#include <chrono>
#include <memory>

namespace morva::link::handshake {

namespace {
Identity failed(std::string line) {
    Identity identity;
    identity.fatal = std::move(line);
    return identity;
}
}  // namespace

boost::asio::awaitable<Identity> ModelCheck(std::string portName, PortOpener& opener,
                                            SerialTimings timings) {
    co_await diag::sleepWithParams(pauseMillis(timings.pauseBeforeOpen), "m");
    boost::system::error_code openError;
    std::unique_ptr<Stream> port = opener.open(portName, openError);
    if (openError || !port) {
        co_return failed(diag::fatalText("port.Open:", openError));
    }
    CloseOnExit closer{*port};

    const std::string frame = identifyFrame();
    if (auto ec = co_await port->write(boost::asio::buffer(frame))) {
        co_return failed(diag::fatalText("Identify error:", ec));
    }

    co_await diag::sleepWithParams(pauseMillis(timings.pauseBeforeRead), "m");
    diag::StopWatch watch;
    watch.Start();
    auto answer = co_await readAnswer(
        *port, AnswerReading{timings.answerLimit, timings.pauseAfterFailedRead, true}, watch);
    if (!answer) {
        co_return failed(diag::fatalText("Identify error:", bridge::errc::timeout));
    }
    co_return judgeIdentifyAnswer(*answer);
}

}  // namespace morva::link::handshake

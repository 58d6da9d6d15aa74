/*
 * Checks that a terminal answers, over TCP or a serial port: open, write the probe frame, read the
 * answer, judge it. connectionProbe fills in a fatal text only when no connection came about;
 * later failures are logged and leave the outcome unconfirmed. comPortProbe turns a failed open,
 * write or read into false.
 */
#include "bridge/handshake/probe.hpp"

#include "bridge/diag/log.hpp"
#include "bridge/diag/print_buf.hpp"
#include "bridge/diag/sleep.hpp"
#include "bridge/diag/stop_watch.hpp"
#include "bridge/handshake/answer.hpp"
#include "bridge/handshake/close_on_exit.hpp"
#include "bridge/handshake/connect_attempts.hpp"

#include <chrono>
#include <memory>

namespace handshake {

namespace {

// The request, its dump and the framed dump, as both probes show them; returns the frame.
std::string announceProbeFrame() {
    // Used for the dumps only; the bytes to be written come from probeFrame.
    const std::string request = probeRequest();
    diag::console("Prepared JSON:  " + request + "\n");
    diag::console("Message HEX: " + diag::hexLine(request));
    std::string frame = probeFrame();
    diag::console("Adding delimiters (0x00): " + diag::hexLine(frame));
    return frame;
}

}  // namespace

boost::asio::awaitable<ProbeOutcome> connectionProbe(
    const TcpEnv& env, std::optional<std::chrono::seconds> connectLimit) {
    diag::console("\nProbing device at addr: " + env.deviceAddress + "\n");
    const std::chrono::milliseconds limit =
        connectLimit ? std::chrono::milliseconds(*connectLimit) : env.timings.connectLimit;

    // Started before the connect and later passed to readTcpAnswer, so its reading at that point
    // includes the time spent connecting.
    diag::StopWatch watch;
    watch.Start();

    auto connected = co_await connectWithRetry(env, limit, watch);
    if (connected.ec) {
        co_return ProbeOutcome{false, diag::fatalText("Device detection error:", connected.ec)};
    }
    TcpStream& stream = *connected.stream;
    // Declared after connected and so destroyed before it, while the stream still exists.
    CloseOnExit closer{stream};

    diag::log("Internal port:", localAddress(stream.socket()));
    // Looked at only once the connection stands: while reconnecting, that alone confirms the
    // device and no frame is written.
    if (env.reconnecting.load()) {
        diag::log("Restored after disconnection. Extended handshake procedure skipped...");
        co_return ProbeOutcome{true, {}};
    }

    // Kept in a named variable because the buffer only refers to its bytes, which must last until
    // the write completes.
    const std::string frame = announceProbeFrame();
    if (auto ec = co_await stream.write(boost::asio::buffer(frame))) {
        diag::log("port.Write:", ec);
        // Not confirmed and without a fatal text, which lets the caller tell this from a failed
        // connect.
        co_return ProbeOutcome{};
    }

    auto answer = co_await readTcpAnswer(stream, env.timings, watch);
    if (!answer) {
        diag::log("Timeout");
        co_return ProbeOutcome{};
    }
    printReceived(*answer);
    co_return ProbeOutcome{judgeProbeAnswer(*answer), {}};
}

boost::asio::awaitable<bool> comPortProbe(std::string portName, PortOpener& opener,
                                          SerialTimings timings) {
    diag::console("\nProbing port: " + portName + "\n");
    boost::system::error_code openError;
    std::unique_ptr<Stream> port = opener.open(portName, openError);
    // A null port counts as a failed open even when no error was set.
    if (openError || !port) {
        diag::log("port.Open:", openError);
        co_return false;
    }
    CloseOnExit closer{*port};

    const std::string frame = announceProbeFrame();
    if (auto ec = co_await port->write(boost::asio::buffer(frame))) {
        diag::log("port.Write:", ec);
        co_return false;
    }

    // Leaves the device time to respond before the first read. The watch starts afterwards, so the
    // pause is not charged to the answer limit: by default 500 ms pass first, then the 3 s begin.
    co_await diag::asyncSleepWithParams(pauseMillis(timings.pauseBeforeRead), "m");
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

}  // namespace handshake

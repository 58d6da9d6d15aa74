#include "bridge/diag/check_close.hpp"
#include "bridge/diag/log.hpp"
#include "bridge/records/framer.hpp"
#include "link/common/noise.hpp"
#include "link/common/trace_written.hpp"
#include "link/eth/eth_link.hpp"
#include "link/eth/tcp_connect.hpp"
#include "link/eth/tcp_connection.hpp"
#include "link/eth/tcp_stream.hpp"
#include "util/net.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>
#include <vector>

namespace morva::link::eth {

using boost::system::error_code;

namespace {
std::string readFailureText(const error_code& ec) {
    if (ec == asio::error::eof) {
        return "EOF";
    }
    return ec.message();
}
}  // namespace

asio::awaitable<diag::FatalLine> EthLink::Listener() {
    // The first connect has no time limit of its own (the operating system's applies); after a
    // reconnection it has the probe's: a terminal that took the probe into a full listen queue
    // must not keep the link down for the system's SYN time-out.
    std::optional<std::chrono::seconds> connectLimit;
    for (;;) {
        auto socket = std::make_shared<TcpSocket>(executor_);
        const error_code dialError =
            connectLimit ? co_await connectTcp(*socket, settings_.deviceAddress, *connectLimit)
                         : co_await connectTcp(*socket, settings_.deviceAddress);
        lastConnection_.set(socket);
        // Requests are refused until the reader holds its connection.
        reconnecting_.store(false);
        if (dialError) {
            outbox_.endConnections();
            status_.link.enter(status::LinkState::down);
            status_.linkError(diag::fatalText("net.Dial:", dialError));
            co_return diag::fatalText("net.Dial:", dialError);
        }
        co_await readUntilLoss(std::move(socket));

        auto restored = co_await reconnect();
        if (restored.fatal || !restored.confirmed) {
            // No reader from now on: frames that wait for a connection end now.
            reconnecting_.store(false);
            outbox_.endConnections();
            status_.link.enter(status::LinkState::down);
            co_return restored.fatal;
        }
        connectLimit = timings_.reconnectLimit;
    }
}

asio::awaitable<ProbeOutcome> EthLink::reconnect() {
    reconnecting_.store(true);
    status_.link.enter(status::LinkState::reconnecting);
    ++status_.counters.reconnects;
    diag::log("\nTrying to reconnect...");
    // The flag stays up until the reader's own connect has returned.
    co_return co_await probe_(timings_.reconnectLimit);
}

asio::awaitable<void> EthLink::readUntilLoss(std::shared_ptr<TcpSocket> socket) {
    diag::log("Listening Network...");
    diag::log("Internal port:", localAddress(*socket));
    // Writes try the socket at once before they wait for it.
    error_code ignored;
    socket->non_blocking(true, ignored);
    connection_ = socket;
    connectionGeneration_ = outbox_.attach(std::make_shared<TcpConnection>(socket));
    echo_->setHost(settings_.ip);
    status_.link.enter(status::LinkState::up);

    std::vector<char> buffer(1024);
    records::Framer framer;
    error_code readError;
    for (;;) {
        auto [ec, n] = co_await socket->async_read_some(asio::buffer(buffer),
                                                        asio::as_tuple(asio::use_awaitable));
        if (ec) {
            readError = ec;
            break;
        }
        if (n == 0) {
            continue;
        }
        framer.append(std::string_view(buffer.data(), n));
        // Every 0x00 ends a message: two answers in one read are two messages.
        std::vector<std::string> messages;
        while (auto frame = link::nextFrameOf(framer, status_.counters)) {
            if (tracer_.debug().isOn()) {
                co_await link::traceWritten(executor_, tracer_, *frame, traceFaultReport());
            }
            frame->pop_back();
            messages.push_back(std::move(*frame));
        }
        if (!messages.empty()) {
            // Read on once the forwarder has passed them on: the message leaves for the ECR in
            // the turn that read it.
            co_await sink_.forward(std::move(messages));
        }
    }

    connection_.reset();
    outbox_.detach(connectionGeneration_);
    diag::log("conn.Read:", readFailureText(readError));
    ++status_.counters.linkLosses;
    status_.linkError(diag::fatalText("conn.Read:", readError));
    diag::checkClose(*socket);
}

}  // namespace morva::link::eth

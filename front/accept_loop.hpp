#pragma once
// The accept loop and the connection task wrapper of every listener of the front: no fault in
// one connection and no shortage of file descriptors ends the loop.

#include "front/waiting_requests.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <functional>
#include <string_view>

namespace morva::front {

// Given each accepted connection; it starts the connection's task or lets it go.
using OnAccepted = std::function<void(boost::asio::ip::tcp::socket)>;

struct AcceptPolicy {
    // Out of file descriptors or buffers: the first pause, doubled up to maxPause while the
    // shortage lasts.
    std::chrono::milliseconds pause{5};
    std::chrono::milliseconds maxPause{5};
    // Connections idle, still sending their request or not reading their answer: the oldest
    // is let go before any pause.
    WaitingRequests* waiting = nullptr;
    // One "accept:" line a minute at most while a shortage lasts.
    bool logShortage = true;
};

// Starts the task on a coroutine of its own; a fault that unwinds out of it ends that
// connection only, with one log line ("Error:" and the fault's description).
void spawnConnection(const boost::asio::any_io_executor& executor,
                     boost::asio::awaitable<void> task);

// Accepts until accepting fails for good (the error is returned), handing each connection to
// onAccepted. A client that gave up before it was accepted is passed over; a shortage is met
// as the policy says.
boost::asio::awaitable<boost::system::error_code> acceptConnections(
    boost::asio::ip::tcp::acceptor& acceptor, OnAccepted onAccepted, AcceptPolicy policy);

}  // namespace morva::front

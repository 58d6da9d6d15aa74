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

using ConnectionTask = std::function<boost::asio::awaitable<void>(boost::asio::ip::tcp::socket)>;

// Starts the task on a coroutine of its own; a fault that unwinds out of it ends that
// connection only, with one log line ("Error:" and the fault's description).
void spawnConnection(const boost::asio::any_io_executor& executor,
                     boost::asio::awaitable<void> task);

// Accepts until accepting fails for good (the error is returned), handing each connection,
// with TCP keepalive and no-delay set, to serve. Out of file descriptors or buffers: lets the
// oldest of `waiting` go, or when none waits pauses for `pause`, logging one "accept:" line a
// minute at most while it lasts.
boost::asio::awaitable<boost::system::error_code> acceptConnections(
    boost::asio::ip::tcp::acceptor& acceptor, ConnectionTask serve, std::chrono::milliseconds pause,
    WaitingRequests* waiting);

}  // namespace morva::front

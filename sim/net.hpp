#pragma once
// The one namespace alias for Asio in the simulator.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace asio = boost::asio;

#pragma once
// A coroutine's wait whose resumption is kept by whoever it waits for, with no timer or
// channel of its own: that one calls it (on its own stack, once its state is settled) or
// posts it.

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <type_traits>
#include <utility>

namespace morva::util {

// A suspended coroutine's resumption, as async_initiate hands it over: kept as it is (no
// allocation of its own) until it is called or posted.
using Resumer = boost::asio::async_result<std::decay_t<decltype(boost::asio::use_awaitable)>,
                                          void()>::handler_type;

// Starts the wait that ends when `park` stores the resumption it is given somewhere and that
// is later called or posted.
template <class Park>
boost::asio::awaitable<void> parkHere(Park park) {
    return boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
        std::move(park), boost::asio::use_awaitable);
}

}  // namespace morva::util

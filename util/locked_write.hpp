#pragma once
// The serial port's write, the same on every system: the whole buffer under the port's write
// lock, so that concurrent writes go out one after another, never interleaved.

#include "util/async_lock.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/error_code.hpp>

namespace morva::util {

// Stream: an Asio stream that can be closed (a descriptor, a serial port). A stream found
// closed once the lock is held gets bad_descriptor and no bytes.
template <class Stream>
boost::asio::awaitable<boost::system::error_code> lockedWrite(AsyncLock& lock, Stream& stream,
                                                              boost::asio::const_buffer buffer) {
    auto [lockEc, held] = co_await lock.hold();
    if (lockEc) {
        co_return lockEc;
    }
    if (!stream.is_open()) {
        co_return boost::asio::error::bad_descriptor;
    }
    auto [ec, n] = co_await boost::asio::async_write(
        stream, buffer, boost::asio::as_tuple(boost::asio::use_awaitable));
    (void)n;
    co_return ec;
}

}  // namespace morva::util

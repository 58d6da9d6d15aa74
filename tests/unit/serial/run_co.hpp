#pragma once
// Runs one coroutine to its end on a test's io_context.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <optional>
#include <utility>

namespace serialtest {

template <class T>
T runCo(boost::asio::io_context& io, boost::asio::awaitable<T> task) {
    std::optional<T> result;
    std::exception_ptr fault;
    boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
        fault = e;
        result.emplace(std::move(value));
    });
    io.restart();
    io.run();
    if (fault) {
        std::rethrow_exception(fault);
    }
    return std::move(*result);
}

inline void runCo(boost::asio::io_context& io, boost::asio::awaitable<void> task) {
    std::exception_ptr fault;
    boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) { fault = e; });
    io.restart();
    io.run();
    if (fault) {
        std::rethrow_exception(fault);
    }
}

}  // namespace serialtest

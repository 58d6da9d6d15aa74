#pragma once
// Runs one coroutine to its end on a test's io_context; other tasks on it (a link reader
// that never ends) run meanwhile and stay suspended afterwards.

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
    bool done = false;
    boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
        fault = e;
        result.emplace(std::move(value));
        done = true;
    });
    io.restart();
    while (!done && io.run_one() != 0) {
    }
    if (fault) {
        std::rethrow_exception(fault);
    }
    return std::move(*result);
}

inline void runCo(boost::asio::io_context& io, boost::asio::awaitable<void> task) {
    std::exception_ptr fault;
    bool done = false;
    boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) {
        fault = e;
        done = true;
    });
    io.restart();
    while (!done && io.run_one() != 0) {
    }
    if (fault) {
        std::rethrow_exception(fault);
    }
}

}  // namespace serialtest

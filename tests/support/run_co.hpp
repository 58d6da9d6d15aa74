#pragma once
// Runs one coroutine to its end on a test's io_context. Other tasks on the context (a link
// reader that never ends, a fake terminal's session) run meanwhile; with RunUntil::taskEnds
// they stay suspended afterwards, with RunUntil::noWorkLeft they run on until the context has
// nothing left to do (a peer that must see the connection closed). A fault inside is
// rethrown; a coroutine still running after `limit` is a std::runtime_error.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace testsupport {

enum class RunUntil { taskEnds, noWorkLeft };

namespace detail {

inline void runUntilDone(boost::asio::io_context& io, const bool& done,
                         std::chrono::steady_clock::duration limit, RunUntil until) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    io.restart();
    while ((until == RunUntil::noWorkLeft || !done) && io.run_one_until(deadline) != 0) {
    }
    if (!done) {
        throw std::runtime_error("the coroutine did not finish in time");
    }
}

}  // namespace detail

inline constexpr std::chrono::seconds runCoLimit{30};

template <class T>
T runCo(boost::asio::io_context& io, boost::asio::awaitable<T> task,
        std::chrono::steady_clock::duration limit = runCoLimit,
        RunUntil until = RunUntil::taskEnds) {
    std::optional<T> result;
    std::exception_ptr fault;
    bool done = false;
    boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
        fault = e;
        result.emplace(std::move(value));
        done = true;
    });
    detail::runUntilDone(io, done, limit, until);
    if (fault) {
        std::rethrow_exception(fault);
    }
    return std::move(*result);
}

inline void runCo(boost::asio::io_context& io, boost::asio::awaitable<void> task,
                  std::chrono::steady_clock::duration limit = runCoLimit,
                  RunUntil until = RunUntil::taskEnds) {
    std::exception_ptr fault;
    bool done = false;
    boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) {
        fault = e;
        done = true;
    });
    detail::runUntilDone(io, done, limit, until);
    if (fault) {
        std::rethrow_exception(fault);
    }
}

}  // namespace testsupport

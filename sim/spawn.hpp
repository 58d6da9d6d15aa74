#pragma once
// Starting a task whose failure must be noted, never lost.

#include "sim/console.hpp"
#include "sim/net.hpp"

#include <boost/asio/co_spawn.hpp>

#include <exception>
#include <string>

namespace sim {

template <class Executor>
void spawn(Executor executor, asio::awaitable<void> task, std::string what) {
    asio::co_spawn(executor, std::move(task), [what = std::move(what)](std::exception_ptr e) {
        if (!e) {
            return;
        }
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& failure) {
            note(what + " failed: " + failure.what());
        }
    });
}

}  // namespace sim

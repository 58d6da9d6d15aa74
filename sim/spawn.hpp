/*
 * Hands a coroutine to the shared fault policy together with a callback that notes any fault under
 * the task's label.
 */
#pragma once
// Starting a task whose failure must be noted, never lost.

#include "sim/console.hpp"
#include "util/fault.hpp"
#include "util/net.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <exception>
#include <string>

namespace morva::sim {

template <class Executor>
void spawn(Executor executor, asio::awaitable<void> task, std::string what) {
    // The callback owns its copy of the label, since the task may outlive the caller's string.
    util::spawnWithFaultPolicy(executor, std::move(task),
                               [what = std::move(what)](const std::exception_ptr& fault) {
                                   note(what + " failed: " + util::describeFault(fault));
                               });
}

}  // namespace morva::sim

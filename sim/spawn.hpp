#pragma once
// Starting a task whose failure must be noted, never lost.

#include "sim/console.hpp"
#include "sim/net.hpp"
#include "util/fault.hpp"

#include <exception>
#include <string>

namespace sim {

template <class Executor>
void spawn(Executor executor, asio::awaitable<void> task, std::string what) {
    util::spawnWithFaultPolicy(executor, std::move(task),
                               [what = std::move(what)](const std::exception_ptr& fault) {
                                   note(what + " failed: " + util::describeFault(fault));
                               });
}

}  // namespace sim

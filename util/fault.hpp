#pragma once
// A fault that ended a spawned task: described once, handled by the spawner's policy.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>

#include <exception>
#include <string>
#include <utility>

namespace morva::util {

// The exception's what(), or "unknown fault" for one that is no std::exception.
std::string describeFault(const std::exception_ptr& fault);

// Starts task; onFault(fault) runs only when the task ended by an exception, never silently.
template <class Executor, class OnFault>
void spawnWithFaultPolicy(const Executor& executor, boost::asio::awaitable<void> task,
                          OnFault onFault) {
    boost::asio::co_spawn(executor, std::move(task),
                          [onFault = std::move(onFault)](std::exception_ptr fault) mutable {
                              if (fault) {
                                  onFault(fault);
                              }
                          });
}

}  // namespace morva::util

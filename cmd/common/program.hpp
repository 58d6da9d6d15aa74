#pragma once
// The program object the service host drives, and the tasks it starts.

#include "platform/service_host.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <functional>

namespace morva::cmd {

// Starts a task on the executor. A fault inside it unwinds out of the io_context to the
// entry point, which closes the link and ends the process.
void spawnTask(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task);

class program final : public platform::ServiceProgram {
  public:
    using Run = std::function<boost::asio::awaitable<void>()>;

    // run: the start-up sequence, which returns only by ending the process.
    program(boost::asio::any_io_executor executor, Run run)
        : executor_(std::move(executor)), run_(std::move(run)) {}

    // Starts run as a task and returns at once.
    boost::system::error_code Start() override;
    // Does nothing: the process ends when the host's run returns to the entry point.
    boost::system::error_code Stop() override { return {}; }

  private:
    boost::asio::any_io_executor executor_;
    Run run_;
};

}  // namespace morva::cmd

#include "cmd/common/program.hpp"

#include "util/fault.hpp"

#include <exception>

namespace morva::cmd {

void spawnTask(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task) {
    // A start-up task's fault ends the program: it unwinds out of io_context::run().
    util::spawnWithFaultPolicy(executor, std::move(task), [](const std::exception_ptr& fault) {
        std::rethrow_exception(fault);
    });
}

boost::system::error_code program::Start() {
    spawnTask(executor_, run_());
    return {};
}

}  // namespace morva::cmd

#include "cmd/common/program.hpp"

#include <boost/asio/co_spawn.hpp>
#include <exception>

namespace cmd {

void spawnTask(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task) {
    boost::asio::co_spawn(executor, std::move(task), [](std::exception_ptr fault) {
        if (fault) {
            std::rethrow_exception(fault);
        }
    });
}

boost::system::error_code program::Start() {
    spawnTask(executor_, run_());
    return {};
}

}  // namespace cmd

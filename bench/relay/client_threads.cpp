/*
 * Runs two io_contexts, each on its own thread, which the work guards keep going while idle, until
 * stop() ends both loops and joins the threads.
 */
#include "bench/relay/client_threads.hpp"

namespace relaybench {

ClientThreads::ClientThreads()
    : ecrWork_(boost::asio::make_work_guard(ecr_)),
      terminalWork_(boost::asio::make_work_guard(terminal_)),
      ecrThread_([this] { ecr_.run(); }),
      terminalThread_([this] { terminal_.run(); }) {}

void ClientThreads::stop() {
    ecr_.stop();
    terminal_.stop();
    if (ecrThread_.joinable()) {
        ecrThread_.join();
    }
    if (terminalThread_.joinable()) {
        terminalThread_.join();
    }
}

}  // namespace relaybench

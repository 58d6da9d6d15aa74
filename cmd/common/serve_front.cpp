#include "cmd/common/serve_front.hpp"

#include "bridge/diag/log.hpp"
#include "bridge/front/buff_handler.hpp"
#include "cmd/common/program.hpp"

namespace cmd {

boost::asio::awaitable<void> serveFront(SharedState& state, front::FrontContext& front,
                                        std::string port) {
    spawnTask(state.io.get_executor(), front::BuffHandler(state.queue, state.session));
    diag::log("Socket waiting connection on * : " + port);
    const boost::system::error_code ec = co_await front::serveHttp(port, front);
    diag::fatal(ec.message());
}

}  // namespace cmd

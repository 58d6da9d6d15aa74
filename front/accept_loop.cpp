#include "front/accept_loop.hpp"

#include "bridge/diag/log.hpp"
#include "util/accept_failure.hpp"
#include "util/fault.hpp"
#include "util/net.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <optional>

namespace morva::front {

using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto shortageLogEvery = std::chrono::minutes(1);

bool isShortage(const error_code& ec) {
    return ec != asio::error::connection_aborted && ec != asio::error::connection_reset;
}

}  // namespace

void spawnConnection(const asio::any_io_executor& executor, asio::awaitable<void> task) {
    util::spawnWithFaultPolicy(executor, std::move(task), [](const std::exception_ptr& fault) {
        diag::log("Error:", util::describeFault(fault));
    });
}

asio::awaitable<error_code> acceptConnections(tcp::acceptor& acceptor, OnAccepted onAccepted,
                                              AcceptPolicy policy) {
    constexpr auto tupled = asio::as_tuple(asio::use_awaitable);
    // One line for a spell of shortage, however many accepts fail in it.
    std::optional<std::chrono::steady_clock::time_point> lastLogged;
    auto pause = policy.pause;
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(tupled);
        if (ec) {
            if (!util::isTemporaryAcceptFailure(ec)) {
                co_return ec;
            }
            if (!isShortage(ec)) {
                continue;  // the client gave up before it was accepted
            }
            const auto now = std::chrono::steady_clock::now();
            if (policy.logShortage && (!lastLogged || now - *lastLogged >= shortageLogEvery)) {
                lastLogged = now;
                diag::log("accept:", ec);
            }
            if (policy.waiting != nullptr && policy.waiting->dropOldest()) {
                continue;
            }
            asio::steady_timer timer(acceptor.get_executor(), pause);
            (void)co_await timer.async_wait(tupled);
            pause = std::min(pause * 2, policy.maxPause);
            continue;
        }
        pause = policy.pause;
        onAccepted(std::move(socket));
    }
}

}  // namespace morva::front

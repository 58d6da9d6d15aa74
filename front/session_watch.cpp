#include "front/session_watch.hpp"
#include "front/recovered.hpp"
#include "util/net.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace morva::front {

asio::awaitable<void> watchSession(std::shared_ptr<SessionConnection> connection,
                                   FrontLimits limits) {
    using Clock = TextAsBinaryStream::Clock;
    auto& link = connection->stream().next_layer();
    Clock::time_point pingedFor{};
    while (!connection->ended()) {
        const auto last = link.lastReceived();
        const auto now = Clock::now();
        if (now - last >= limits.pingAfter + limits.silentEnd) {
            connection->endSilent();
            co_return;
        }
        if (now - last >= limits.pingAfter && pingedFor != last) {
            pingedFor = last;
            util::spawnWithFaultPolicy(
                connection->stream().get_executor(),
                [](std::shared_ptr<SessionConnection> c) -> asio::awaitable<void> {
                    (void)co_await c->sendPing();  // a failed ping: the watch ends it anyway
                }(connection),
                reportRecovered);
        }
        auto& timer = connection->watchTimer();
        timer.expires_at(now - last < limits.pingAfter
                             ? last + limits.pingAfter
                             : last + limits.pingAfter + limits.silentEnd);
        auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        if (ec) {
            co_return;  // the connection ended
        }
    }
}

}  // namespace morva::front

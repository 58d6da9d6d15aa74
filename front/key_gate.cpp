/*
 * Finds out whether a request may pass the access-key check. judgeKey takes a turn from the
 * throttle, sleeps until that turn, compares the key and reports the result back with done(). The
 * address helpers turn a peer into the text it is logged or counted under.
 */
#include "front/key_gate.hpp"

#include "front/presented_key.hpp"
#include "util/net.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace morva::front {

std::string peerAddressText(const asio::ip::address& peer) {
    if (peer.is_v6() && peer.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, peer.to_v6()).to_string();
    }
    return peer.to_string();
}

std::string throttleAddress(const asio::ip::address& peer) {
    if (peer.is_v6()) {
        const auto v6 = peer.to_v6();
        if (v6.is_v4_mapped()) {
            return peerAddressText(peer);
        }
        // Zeroing bytes 8 to 15 makes 2001:db8:1:2:3:4:5:6 count as "2001:db8:1:2::/64".
        auto bytes = v6.to_bytes();
        std::fill(bytes.begin() + 8, bytes.end(), 0);
        return asio::ip::address_v6(bytes).to_string() + "/64";
    }
    return peer.to_string();
}

asio::awaitable<KeyVerdict> judgeKey(KeyGate& gate, const HttpRequest& request,
                                     const asio::ip::address& peer, bool cookieToo) {
    if (!gate.key) {
        co_return KeyVerdict::admitted;
    }
    const std::string address = throttleAddress(peer);
    const auto turn = gate.throttle.take(address, KeyThrottle::Clock::now());
    // A refused turn was not counted as waiting, so it needs no done().
    if (turn.refused) {
        co_return KeyVerdict::rateLimited;
    }
    if (turn.at > KeyThrottle::Clock::now()) {
        // as_tuple returns a wait error as a value instead of throwing it.
        asio::steady_timer timer(co_await asio::this_coro::executor, turn.at);
        (void)co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    const PresentedKey presented = presentedKey(request, cookieToo);
    KeyVerdict verdict = KeyVerdict::missing;
    if (presented.source != KeySource::none) {
        verdict = sameSecret(gate.key->current(), presented.value) ? KeyVerdict::admitted
                                                                   : KeyVerdict::wrong;
    }
    // A missing key frees the waiting place but is not counted as a failure.
    gate.throttle.done(address, turn, verdict == KeyVerdict::wrong, KeyThrottle::Clock::now());
    co_return verdict;
}

}  // namespace morva::front

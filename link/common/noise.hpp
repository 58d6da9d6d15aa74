#pragma once
// Taking messages off a link's framer, telling of a message dropped for its length: one log
// line each and a counter for /metrics. Both links read through these.

#include "bridge/diag/log.hpp"
#include "bridge/records/framer.hpp"
#include "bridge/status/bridge_status.hpp"

#include <optional>
#include <string>

namespace morva::link {

inline std::string oversizedLine() {
    return "Terminal message over " + std::to_string(records::Framer::defaultLimit >> 20) +
           " MiB without 0x00 dropped; reading on from the next 0x00";
}

namespace detail {
template <class Take>
std::optional<std::string> takeCounting(records::Framer& framer, status::Counters& counters,
                                        Take take) {
    const auto before = framer.dropped();
    auto message = take(framer);
    if (framer.dropped() != before) {
        counters.oversizedDropped += framer.dropped() - before;
        diag::log(oversizedLine());
    }
    return message;
}
}  // namespace detail

// framer.nextFrame(), with the drop told.
inline std::optional<std::string> nextFrameOf(records::Framer& framer, status::Counters& counters) {
    return detail::takeCounting(framer, counters, [](records::Framer& f) { return f.nextFrame(); });
}

// framer.next(), with the drop told.
inline std::optional<std::string> nextMessageOf(records::Framer& framer,
                                                status::Counters& counters) {
    return detail::takeCounting(framer, counters, [](records::Framer& f) { return f.next(); });
}

}  // namespace morva::link

#pragma once
// The simulated terminal itself: one device shared by every connection. A card operation
// keeps it busy for the card delay; an interrupt cancels it; anything else meanwhile is
// answered "busy".

#include "sim/answers.hpp"
#include "sim/net.hpp"
#include "sim/peer.hpp"

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace sim {

struct TerminalSettings {
    AnswerSettings answers;
    std::chrono::milliseconds cardDelay{1500};
    bool silent = false;
};

class Terminal {
  public:
    Terminal(asio::any_io_executor executor, TerminalSettings settings);

    // One message from a peer, without its 0x00. Empty messages (the probe's leading 0x00)
    // are ignored.
    void onMessage(std::string_view message, const std::shared_ptr<Peer>& from);
    // A request that has been read.
    void onRequest(records::jsonEntity request, const std::shared_ptr<Peer>& from);

    bool busy() const { return pending_.has_value(); }

  private:
    struct CardOperation {
        records::jsonEntity request;
        std::shared_ptr<Peer> peer;
        std::uint64_t id = 0;
    };

    void startCardOperation(records::jsonEntity request, const std::shared_ptr<Peer>& from);
    void finish(std::uint64_t id);
    void answer(Peer& peer, const records::commonResponse& response);

    TerminalSettings settings_;
    AnswerBook book_;
    asio::steady_timer timer_;
    std::optional<CardOperation> pending_;
    std::uint64_t nextId_ = 0;
};

}  // namespace sim

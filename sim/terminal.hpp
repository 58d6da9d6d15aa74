#pragma once
// The simulated terminal itself: one device shared by every connection. A card operation
// keeps it busy for the card delay; an interrupt cancels it; anything else meanwhile is
// answered "busy". A scenario may change what it does for chosen calls of a method.

#include "sim/answers.hpp"
#include "sim/peer.hpp"
#include "sim/scenario.hpp"
#include "util/net.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace morva::sim {

struct TerminalSettings {
    AnswerSettings answers;
    std::chrono::milliseconds cardDelay{1500};
    bool silent = false;
    Scenario scenario;  // empty: the ordinary behaviour throughout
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
    // An operation that keeps the terminal busy until it answers or is interrupted.
    struct PendingOperation {
        records::jsonEntity request;
        std::shared_ptr<Peer> peer;
        const Rule* rule = nullptr;
        std::uint64_t id = 0;
    };

    void interrupt(const std::shared_ptr<Peer>& from);
    void start(records::jsonEntity request, const std::shared_ptr<Peer>& from, const Rule* rule,
               std::chrono::milliseconds delay);
    void finish(std::uint64_t id);
    // The answer to a request, shaped by its rule if it has one; nothing when the rule
    // closes the connection instead.
    std::optional<records::commonResponse> complete(const records::jsonEntity& request, Peer& peer,
                                                    const Rule* rule);
    void answer(Peer& peer, const records::commonResponse& response);
    static void writeUnsolicited(Peer& peer, const Rule& rule,
                                 const std::vector<std::string>& frames);

    TerminalSettings settings_;
    AnswerBook book_;
    asio::steady_timer timer_;
    std::optional<PendingOperation> pending_;
    std::uint64_t nextId_ = 0;
    std::map<std::string, std::uint32_t, std::less<>> calls_;  // per method, from 1
};

}  // namespace morva::sim

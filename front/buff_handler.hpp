#pragma once
// BuffHandler: passes every terminal message to the current ECR session.

#include "bridge/process/terminal_sink.hpp"
#include "bridge/status/bridge_status.hpp"
#include "front/current_session.hpp"
#include "front/held_answers.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

namespace morva::front {

// Sends each message it is handed (each link reader has traced it already) unchanged as one
// text message, the messages of one read as one run. A failed send is logged and the message
// dropped, or, once attached to a store of held answers (-hold-answers), kept there for the
// next session; while messages are kept, a newer one goes out only after them. Each message
// sent counts in the status record's counters, once one is attached.
class BuffHandler final : public bridge::TerminalSink {
  public:
    explicit BuffHandler(CurrentSession& session) : session_(session) {}

    // Before the link's reader starts.
    void attach(status::BridgeStatus* status, HeldAnswers* held) {
        status_ = status;
        held_ = held;
    }

    boost::asio::awaitable<void> forward(std::vector<std::string> messages) override;

  private:
    CurrentSession& session_;
    status::BridgeStatus* status_ = nullptr;
    HeldAnswers* held_ = nullptr;
};

}  // namespace morva::front

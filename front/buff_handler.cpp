#include "front/buff_handler.hpp"

#include "bridge/diag/log.hpp"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morva::front {

namespace {

// Logs each message of the run from `from` on as not sent, and keeps it when messages may be.
void failedFrom(std::vector<std::string>& run, std::size_t from, boost::system::error_code why,
                CurrentSession& session, HeldAnswers* held) {
    for (std::size_t i = from; i < run.size(); ++i) {
        diag::log("Error in BuffHandler: ", why);
        if (held != nullptr) {
            held->keep(std::move(run[i]), session, why);
        }
    }
}

// The run, after what is kept when messages may be kept (under the turn, so that no newer
// message overtakes a kept one). Returns how many of its messages left.
boost::asio::awaitable<std::size_t> sendRun(std::vector<std::string>& run, CurrentSession& session,
                                            HeldAnswers* held) {
    std::optional<util::AsyncLock::Guard> turn;
    if (held != nullptr) {
        auto [lockError, guard] = co_await held->turn().hold();
        if (lockError) {
            // Without the turn nothing may be kept: only logged.
            failedFrom(run, 0, lockError, session, nullptr);
            co_return 0;
        }
        turn.emplace(std::move(guard));
        if (!held->empty()) {
            if (auto failed = co_await held->deliver(session)) {
                failedFrom(run, 0, failed, session, held);
                co_return 0;
            }
        }
    }
    auto result = co_await session.sendTexts(std::span<const std::string>(run));
    if (result.sent < run.size()) {
        failedFrom(run, result.sent, result.error, session, held);
    }
    co_return result.sent;
}

}  // namespace

boost::asio::awaitable<void> BuffHandler::forward(std::vector<std::string> messages) {
    // The messages of one read of the terminal leave together: one system call, one segment
    // and one wake-up of the ECR for a burst.
    const std::size_t sent = co_await sendRun(messages, session_, held_);
    if (status_ != nullptr) {
        status_->counters.messagesForwarded += sent;
    }
}

}  // namespace morva::front

/*
 * Queues messages whose send failed and replays them, oldest first, once another session is
 * admitted. keep appends a message and trims the queue to its bounds; admit installs the new
 * connection and starts deliver, which empties the queue until a send fails. They share the deque,
 * its byte total and the generation of the session that failed, and the turn lock keeps a replay
 * apart from other sends. Each removal has to lower bytes_ by the text's size, or the byte bound
 * drifts.
 */
#include "front/held_answers.hpp"

#include "bridge/diag/log.hpp"
#include "front/recovered.hpp"
#include "front/session_connection.hpp"
#include "util/fault.hpp"
#include "util/net.hpp"

#include <boost/json/parse.hpp>

namespace morva::front {

namespace {

// A name as the terminal's methods are spelt, so that nothing else can pass as one.
bool plainName(std::string_view text) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (text.empty() || text.size() > 64 || !letter(text[0])) {
        return false;
    }
    for (char c : text) {
        // Quotes, spaces and control characters are refused, so a name taken from a message cannot
        // break up or imitate a log line.
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

std::string byteText(std::size_t bytes) {
    constexpr std::size_t mib = std::size_t{1} << 20;
    // 1048576 gives "1 MiB", while 1500000 is no whole multiple and gives "1500000 bytes".
    if (bytes % mib == 0) {
        return std::to_string(bytes / mib) + " MiB";
    }
    return std::to_string(bytes) + " bytes";
}

void logKept(const std::string& method) {
    diag::log("Held for the next session: " + method);
}

// The guard is taken by value so that the turn stays held in this coroutine until the replay ends.
// The result can be dropped because deliver has recorded the failure itself.
asio::awaitable<void> deliverInTurn(HeldAnswers& held, CurrentSession& session,
                                    util::AsyncLock::Guard turn) {
    (void)co_await held.deliver(session);
    turn.release();
}

}  // namespace

std::string heldMethodName(std::string_view message) {
    boost::system::error_code ec;
    // The error code overload reports malformed text through ec instead of throwing, so such a
    // message is still kept, under the fallback name.
    const json::value value = json::parse(message, ec);
    if (!ec && value.is_object()) {
        if (const auto* method = value.as_object().if_contains("method");
            method != nullptr && method->is_string() && plainName(method->as_string())) {
            return std::string(method->as_string());
        }
    }
    return "(no method)";
}

HeldAnswers::HeldAnswers(const asio::any_io_executor& executor, std::chrono::seconds maxAge,
                         status::BridgeStatus* status, HoldBounds bounds, Now now)
    : turn_(executor), maxAge_(maxAge), status_(status), bounds_(bounds), now_(std::move(now)) {
    if (status_ != nullptr) {
        status_->held.seconds = static_cast<std::uint64_t>(maxAge_.count());
    }
}

void HeldAnswers::keep(std::string message, const CurrentSession& session,
                       boost::system::error_code why) {
    // From here on deliver returns this error at once for the same session instead of trying it
    // again.
    failedOn(session, why);
    Kept kept{std::move(message), {}, now_()};
    kept.method = heldMethodName(kept.text);
    logKept(kept.method);
    bytes_ += kept.text.size();
    kept_.push_back(std::move(kept));
    // A message beyond the byte bound on its own would push out every other and still not
    // fit: it goes alone.
    if (kept_.back().text.size() > bounds_.bytes) {
        // With a bound of 1 MiB, a 2 MiB message is removed here and the earlier ones stay.
        dropAt(kept_.size() - 1);
    }
    // An empty queue has zero bytes and zero messages, so the loop ends before dropAt(0) could
    // meet an empty deque.
    while (kept_.size() > bounds_.messages || bytes_ > bounds_.bytes) {
        dropAt(0);
    }
    countNow();
}

void HeldAnswers::dropAt(std::size_t at) {
    const auto gone = kept_.begin() + static_cast<std::ptrdiff_t>(at);
    diag::log("Dropped held message beyond " + std::to_string(bounds_.messages) + " messages or " +
              byteText(bounds_.bytes) + ": " + gone->method);
    // The size is read before the erase, which invalidates the iterator.
    bytes_ -= gone->text.size();
    kept_.erase(gone);
    if (status_ != nullptr) {
        ++status_->held.droppedByBounds;
    }
}

void HeldAnswers::failedOn(const CurrentSession& session, boost::system::error_code why) {
    // The flag is needed because failedOn_ starts at 0 and could not by itself tell "no failure
    // yet" from a failure on generation 0.
    failed_ = true;
    failedOn_ = session.generation();
    failure_ = why;
}

void HeldAnswers::countNow() {
    if (status_ != nullptr) {
        status_->held.now = kept_.size();
    }
}

asio::awaitable<boost::system::error_code> HeldAnswers::deliver(CurrentSession& session) {
    // Tested before the queue, so the caller gets the error even when nothing is kept.
    if (failed_ && failedOn_ == session.generation()) {
        co_return failure_;
    }
    while (!kept_.empty()) {
        // This reference is used again after the co_await below. Appending to the deque leaves it
        // valid, but removing the front would not, which is one reason the turn must be held.
        Kept& head = kept_.front();
        // The comparison is strict: with a limit of 60 s, a message kept for exactly 60 s is still
        // sent.
        if (now_() - head.since > maxAge_) {
            diag::log("Dropped held message older than " + std::to_string(maxAge_.count()) +
                      " s: " + head.method);
            bytes_ -= head.text.size();
            kept_.pop_front();
            if (status_ != nullptr) {
                ++status_->held.droppedByAge;
            }
            countNow();
            continue;
        }
        // A copy goes out: the message stays kept until it has gone whole.
        if (auto failed = co_await session.send(head.text)) {
            diag::log("Error in BuffHandler: ", failed);
            logKept(head.method);
            failedOn(session, failed);
            co_return failed;
        }
        diag::log("Delivered held message: " + head.method);
        bytes_ -= head.text.size();
        kept_.pop_front();
        if (status_ != nullptr) {
            ++status_->held.deliveredLate;
            // A late delivery also counts as forwarded; keep does not touch this counter.
            ++status_->counters.messagesForwarded;
        }
        countNow();
    }
    co_return boost::system::error_code{};
}

asio::awaitable<void> HeldAnswers::admit(CurrentSession& session,
                                         std::shared_ptr<SessionConnection> connection) {
    // Waiting for the turn before the switch lets a send in progress finish on the old session,
    // and lets no newer message slip in between the switch and the replay.
    auto [ec, turn] = co_await turn_.hold();
    session.set(std::move(connection));
    // The connection becomes current even when taking the turn failed; only the replay is skipped
    // then.
    if (ec || kept_.empty()) {
        co_return;
    }
    util::spawnWithFaultPolicy(session.get()->stream().get_executor(),
                               deliverInTurn(*this, session, std::move(turn)), reportRecovered);
}

}  // namespace morva::front

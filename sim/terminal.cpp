/*
 * Turns requests into answers for a single device that can hold one pending operation. A message
 * is parsed, counted per method and matched to a scenario rule; it is then answered at once,
 * refused as busy, or parked in pending_ until the timer calls finish(). An interrupt may end the
 * parked operation early. Requests from different peers meet in pending_, the call counts and the
 * answer book without a lock, so they must not run at the same time.
 */
#include "sim/terminal.hpp"

#include "bridge/records/read.hpp"
#include "sim/console.hpp"

namespace morva::sim {

namespace {

// The frame of an answer as a rule writes it.
Outgoing styled(std::string frame, const Rule& rule, bool unsolicited) {
    return Outgoing{std::move(frame), unsolicited, rule.pieces, rule.pieceGap};
}

}  // namespace

// The answer book is built from settings_, not from the moved-from parameter, so settings_ has to
// stay declared before it.
Terminal::Terminal(asio::any_io_executor executor, TerminalSettings settings)
    : settings_(std::move(settings)), book_(settings_.answers), timer_(std::move(executor)) {}

void Terminal::answer(Peer& peer, const records::commonResponse& response) {
    peer.send(toFrame(response));
}

void Terminal::writeUnsolicited(Peer& peer, const Rule& rule,
                                const std::vector<std::string>& frames) {
    for (const auto& frame : frames) {
        peer.write(styled(frame, rule, true));
    }
}

void Terminal::onMessage(std::string_view message, const std::shared_ptr<Peer>& from) {
    if (message.empty() || settings_.silent) {
        return;
    }
    records::jsonEntity request;
    if (auto failure = records::read(message, request)) {
        answer(*from, malformedAnswer(failure->text));
        return;
    }
    onRequest(std::move(request), from);
}

void Terminal::onRequest(records::jsonEntity request, const std::shared_ptr<Peer>& from) {
    if (settings_.silent) {
        return;
    }
    // Interrupts keep their meaning whatever the scenario says.
    if (isInterrupt(request)) {
        interrupt(from);
        return;
    }
    // Counted before the busy check, so a call refused as busy still uses up a number: if call 1
    // is running and a second of the same method is refused, the next one is call 3 for the
    // scenario. Interrupts have returned above and are not counted.
    std::uint32_t call = ++calls_[request.Method];
    const Rule* rule = settings_.scenario.select(request.Method, call);
    if (pending_) {
        answer(*from, busyAnswer(request));
        return;
    }
    if (rule != nullptr) {
        note(from->name() + " " + request.Method + " call " + std::to_string(call) +
             ": as the scenario says");
        writeUnsolicited(*from, *rule, rule->before);
        // A silent rule still sends its frames from before, but starts no operation and leaves the
        // terminal free.
        if (rule->silent) {
            return;
        }
    }
    std::optional<std::chrono::milliseconds> delay;
    if (rule != nullptr && rule->delay) {
        delay = rule->delay;
    } else if (isCardOperation(request.Method)) {
        delay = settings_.cardDelay;
    }
    if (delay) {
        start(std::move(request), from, rule, *delay);
        return;
    }
    complete(request, *from, rule);
}

void Terminal::interrupt(const std::shared_ptr<Peer>& from) {
    bool cancelled = false;
    if (pending_) {
        // The cancelled operation answers first, then the interrupt itself.
        PendingOperation operation = std::move(*pending_);
        // Cleared before the cancel, so the timer's handler, which also runs on cancellation,
        // finds nothing to finish.
        pending_.reset();
        timer_.cancel();
        auto response = interruptedAnswer(operation.request);
        book_.noteResult(response);
        answer(*operation.peer, response);
        cancelled = true;
    }
    answer(*from, interruptAnswer(cancelled));
}

void Terminal::start(records::jsonEntity request, const std::shared_ptr<Peer>& from,
                     const Rule* rule, std::chrono::milliseconds delay) {
    // Reached when nothing is pending, since onRequest() answers busy otherwise; the new operation
    // therefore overwrites none.
    std::uint64_t id = ++nextId_;
    pending_ = PendingOperation{std::move(request), from, rule, id};
    timer_.expires_after(delay);
    // The id tells a completion that was already queued when an interrupt came apart from
    // the operation that is running now.
    timer_.async_wait([this, id](const boost::system::error_code&) { finish(id); });
}

void Terminal::finish(std::uint64_t id) {
    if (!pending_ || pending_->id != id) {
        return;
    }
    PendingOperation operation = std::move(*pending_);
    // Freed before answering, so busy() is false by the time the answer is written.
    pending_.reset();
    // getLastResult reports what the last operation that kept the terminal busy ended with.
    if (auto response = complete(operation.request, *operation.peer, operation.rule)) {
        book_.noteResult(*response);
    }
}

std::optional<records::commonResponse> Terminal::complete(const records::jsonEntity& request,
                                                          Peer& peer, const Rule* rule) {
    if (rule == nullptr) {
        auto response = book_.answer(request);
        answer(peer, response);
        return response;
    }
    // No answer exists in this case, so finish() leaves the last result as it was.
    if (rule->hangup == Hangup::instead) {
        peer.hangUp();
        return std::nullopt;
    }
    // A decline uses no invoice or RRN: it starts from an answer of no parameters.
    records::commonResponse ordinary =
        rule->decline ? records::commonResponse{request.Method, request.Step, {}, false, ""}
                      : book_.answer(request);
    auto response = shapedAnswer(*rule, std::move(ordinary));
    peer.write(styled(toFrame(response), *rule, false));
    writeUnsolicited(peer, *rule, rule->after);
    if (rule->hangup == Hangup::after) {
        peer.hangUp();
    }
    return response;
}

}  // namespace morva::sim

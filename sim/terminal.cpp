#include "sim/terminal.hpp"

#include "bridge/records/read.hpp"

namespace sim {

Terminal::Terminal(asio::any_io_executor executor, TerminalSettings settings)
    : settings_(std::move(settings)), book_(settings_.answers), timer_(std::move(executor)) {}

void Terminal::answer(Peer& peer, const records::commonResponse& response) {
    peer.send(toFrame(response));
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
    if (isInterrupt(request)) {
        bool cancelled = false;
        if (pending_) {
            // The cancelled operation answers first, then the interrupt itself.
            CardOperation operation = std::move(*pending_);
            pending_.reset();
            timer_.cancel();
            auto response = interruptedAnswer(operation.request);
            book_.noteResult(response);
            answer(*operation.peer, response);
            cancelled = true;
        }
        answer(*from, interruptAnswer(cancelled));
        return;
    }
    if (pending_) {
        answer(*from, busyAnswer(request));
        return;
    }
    if (isCardOperation(request.Method)) {
        startCardOperation(std::move(request), from);
        return;
    }
    answer(*from, book_.answer(request));
}

void Terminal::startCardOperation(records::jsonEntity request, const std::shared_ptr<Peer>& from) {
    std::uint64_t id = ++nextId_;
    pending_ = CardOperation{std::move(request), from, id};
    timer_.expires_after(settings_.cardDelay);
    // The id tells a completion that was already queued when an interrupt came apart from
    // the operation that is running now.
    timer_.async_wait([this, id](const boost::system::error_code&) { finish(id); });
}

void Terminal::finish(std::uint64_t id) {
    if (!pending_ || pending_->id != id) {
        return;
    }
    CardOperation operation = std::move(*pending_);
    pending_.reset();
    auto response = book_.answer(operation.request);
    book_.noteResult(response);
    answer(*operation.peer, response);
}

}  // namespace sim

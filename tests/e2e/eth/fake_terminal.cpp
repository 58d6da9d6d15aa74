#include "tests/e2e/eth/fake_terminal.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <future>

namespace ethe2e {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

std::string identifyAnswer(const std::string& vendor, const std::string& model) {
    return "{\"method\":\"ServiceMessage\",\"step\":0,\"params\":{\"msgType\":\"identify\","
           "\"result\":\"true\",\"vendor\":\"" +
           vendor + "\",\"model\":\"" + model + "\"},\"error\":false,\"errorDescription\":\"\"}" +
           std::string(1, '\0');
}

// Shared by the list and by the pending read, whose handler keeps chunk alive. Like received, open
// is written under the mutex because test threads read it.
struct FakeTerminal::Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    std::string received;  // guarded by the terminal's mutex
    bool open = true;
    bool reading = true;
    bool answered = false;
    char chunk[65536];
};

FakeTerminal::FakeTerminal(FakeTerminalOptions options)
    : options_(options), acceptor_(io_), identifyAnswer_(identifyAnswer("ABC", "X1")) {
    acceptor_.open(tcp::v4());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    if (options_.receiveBuffer) {
        // Inherited by the accepted connections; set before listening so the window is small
        // from the handshake on.
        acceptor_.set_option(asio::socket_base::receive_buffer_size(*options_.receiveBuffer));
    }
    // Port 0 lets the system pick a free port, which is read back below.
    acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen(options_.backlog);
    port_ = acceptor_.local_endpoint().port();
    startAccept();
    // Started last: the setup above needs no lock, and the pending accept gives run() work to wait
    // for.
    thread_ = std::thread([this] { io_.run(); });
}

FakeTerminal::~FakeTerminal() {
    io_.stop();
    thread_.join();
}

// Blocks until the action has run, so actions may capture the caller's locals by reference.
// Calling it from the io thread would wait forever, as that thread is the one to run the action.
void FakeTerminal::runOnIo(std::function<void()> action) {
    std::promise<void> done;
    asio::post(io_, [&] {
        action();
        done.set_value();
    });
    done.get_future().wait();
}

void FakeTerminal::startAccept() {
    if (!accepting_ || acceptPending_ || !acceptor_.is_open()) {
        return;
    }
    acceptPending_ = true;
    acceptor_.async_accept([this](error_code ec, tcp::socket socket) {
        acceptPending_ = false;
        // pauseAccepting's cancel ends here too; no further accept is started until
        // resumeAccepting.
        if (ec) {
            return;
        }
        auto c = std::make_shared<Connection>(std::move(socket));
        {
            std::lock_guard lock(mutex_);
            connections_.push_back(c);
        }
        changed_.notify_all();
        startRead(c);
        startAccept();
    });
}

void FakeTerminal::startRead(const std::shared_ptr<Connection>& c) {
    c->socket.async_read_some(asio::buffer(c->chunk), [this, c](error_code ec, std::size_t n) {
        // Both cancel() and close() abort a read; only a cleared reading flag marks the abort as a
        // pause, not an end.
        if (ec == asio::error::operation_aborted && !c->reading) {
            return;  // stopReading: the connection stays open, unread
        }
        {
            std::lock_guard lock(mutex_);
            if (ec) {
                c->open = false;
            } else {
                c->received.append(c->chunk, n);
            }
        }
        changed_.notify_all();
        if (ec) {
            error_code ignored;
            c->socket.close(ignored);
            return;
        }
        answerHandshake(c);
        if (cutsHere(*c)) {
            error_code ignored;
            c->socket.close(ignored);
            {
                std::lock_guard lock(mutex_);
                c->open = false;
            }
            changed_.notify_all();
            return;
        }
        // A read that completed just before stopReading still has its bytes recorded; the chain
        // then stops here.
        if (c->reading) {
            startRead(c);
        }
    });
}

// Checked after each read, 0 meaning no limit. With a limit of 10, a link that received 4 bytes
// and then 8 is cut at 12, and all 12 stay recorded.
bool FakeTerminal::cutsHere(const Connection& c) {
    if (closeLinksAfter_ == 0) {
        return false;
    }
    std::lock_guard lock(mutex_);
    const bool handshake = c.received.compare(0, probeFrame.size(), probeFrame) == 0 ||
                           c.received.compare(0, identifyFrame.size(), identifyFrame) == 0;
    return !handshake && c.received.size() >= closeLinksAfter_;
}

void FakeTerminal::closeLinksAfter(std::size_t bytes) {
    runOnIo([&] { closeLinksAfter_ = bytes; });
}

// Matches against everything received so far, so a frame split over several reads is answered once
// it is complete.
void FakeTerminal::answerHandshake(const std::shared_ptr<Connection>& c) {
    std::optional<std::string> answer;
    {
        std::lock_guard lock(mutex_);
        if (c->answered) {
            return;
        }
        if (c->received.size() >= probeFrame.size() &&
            c->received.compare(0, probeFrame.size(), probeFrame) == 0) {
            // Set even when no answer is configured: the terminal then stays silent, and an answer
            // set later does not reach this connection.
            c->answered = true;
            answer = probeAnswer_;
        } else if (c->received.size() >= identifyFrame.size() &&
                   c->received.compare(0, identifyFrame.size(), identifyFrame) == 0) {
            c->answered = true;
            answer = identifyAnswer_;
        }
    }
    if (answer) {
        // The completion handler owns the bytes, which must outlive the asynchronous write.
        auto bytes = std::make_shared<std::string>(std::move(*answer));
        asio::async_write(c->socket, asio::buffer(*bytes), [bytes](error_code, std::size_t) {});
    }
}

void FakeTerminal::setProbeAnswer(std::optional<std::string> bytes) {
    std::lock_guard lock(mutex_);
    probeAnswer_ = std::move(bytes);
}

void FakeTerminal::setIdentifyAnswer(std::optional<std::string> bytes) {
    std::lock_guard lock(mutex_);
    identifyAnswer_ = std::move(bytes);
}

std::size_t FakeTerminal::connections() const {
    std::lock_guard lock(mutex_);
    return connections_.size();
}

std::string FakeTerminal::received(std::size_t i) const {
    std::lock_guard lock(mutex_);
    return i < connections_.size() ? connections_[i]->received : std::string();
}

bool FakeTerminal::isOpen(std::size_t i) const {
    std::lock_guard lock(mutex_);
    return i < connections_.size() && connections_[i]->open;
}

bool FakeTerminal::waitUntil(const std::function<bool()>& condition, milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Conditions such as received() lock mutex_ themselves, so they must run with it released.
        lock.unlock();
        bool ok = condition();
        lock.lock();
        if (ok) {
            return true;
        }
        // Conditions may read other state than ours: look again at least every 20 ms.
        auto next = std::min(deadline, std::chrono::steady_clock::now() + 20ms);
        // A notification sent between the check and this wait is missed; the 20 ms bound limits
        // the delay.
        changed_.wait_until(lock, next);
        if (std::chrono::steady_clock::now() >= deadline) {
            lock.unlock();
            return condition();
        }
    }
}

bool FakeTerminal::waitConnections(std::size_t n, milliseconds timeout) {
    return waitUntil([&] { return connections() >= n; }, timeout);
}

// n counts from the start of the connection: for the second of two 20-byte frames, wait for 40.
bool FakeTerminal::waitReceived(std::size_t i, std::size_t n, milliseconds timeout) {
    return waitUntil([&] { return received(i).size() >= n; }, timeout);
}

bool FakeTerminal::waitClosed(std::size_t i, milliseconds timeout) {
    // isOpen is also false for an index not accepted yet, hence the count check first.
    return waitUntil([&] { return connections() > i && !isOpen(i); }, timeout);
}

// The write blocks the io thread, so no reads or accepts proceed until the socket has taken all
// the bytes or failed. The index must exist, since at() throws on that thread.
void FakeTerminal::send(std::size_t i, std::string bytes) {
    runOnIo([&] {
        std::shared_ptr<Connection> c;
        {
            std::lock_guard lock(mutex_);
            c = connections_.at(i);
        }
        error_code ec;
        asio::write(c->socket, asio::buffer(bytes), ec);
    });
}

void FakeTerminal::close(std::size_t i) {
    runOnIo([&] {
        std::lock_guard lock(mutex_);
        auto& c = connections_.at(i);
        error_code ignored;
        c->socket.close(ignored);
        // Set here because a connection whose reading is stopped has no pending read to report the
        // close.
        c->open = false;
    });
    changed_.notify_all();
}

void FakeTerminal::stopReading(std::size_t i) {
    runOnIo([&] {
        std::lock_guard lock(mutex_);
        auto& c = connections_.at(i);
        c->reading = false;
        // A read already waiting would still take bytes: cancel it; the connection stays.
        error_code ignored;
        c->socket.cancel(ignored);
    });
}

void FakeTerminal::resumeReading(std::size_t i) {
    runOnIo([&] {
        std::shared_ptr<Connection> c;
        {
            std::lock_guard lock(mutex_);
            c = connections_.at(i);
            // A second read at the same time would share chunk with the first.
            if (c->reading) {
                return;
            }
            c->reading = true;
        }
        startRead(c);
    });
}

// The socket keeps listening, so the system can still queue connections up to the backlog; they
// get an index only after accepting resumes.
void FakeTerminal::pauseAccepting() {
    runOnIo([&] {
        accepting_ = false;
        error_code ignored;
        acceptor_.cancel(ignored);
    });
}

void FakeTerminal::resumeAccepting() {
    runOnIo([&] {
        accepting_ = true;
        startAccept();
    });
}

}  // namespace ethe2e

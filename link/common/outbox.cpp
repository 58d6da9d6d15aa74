#include "link/common/outbox.hpp"

#include "util/fault.hpp"
#include "util/net.hpp"
#include "util/parked_wait.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace morva::link {

using boost::system::error_code;

std::string queueFullLine() {
    return "Write queue full (" + std::to_string(maxWaitingFrames) + " frames or " +
           std::to_string(maxWaitingBytes >> 20) +
           " MB wait for the terminal): frame not written\n";
}

namespace {
constexpr auto tupled = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t mostBuffers = 64;
using util::parkHere;
using util::Resumer;
}  // namespace

struct Outbox::Entry {
    explicit Entry(std::string bytes) : frame(std::move(bytes)) {}

    std::string frame;
    // The request's wait, ended by the writer, the connection changes or the outbox's one
    // timer (at wakeAt at the latest).
    std::optional<Resumer> waiter;
    Clock::time_point wakeAt = Clock::time_point::max();
    // A request that runs on another executor than the outbox's: its wait is posted there,
    // and counts as that executor's work while it is stored.
    asio::any_io_executor foreignWork;
    bool ready = false;
    bool queued = true;
    bool inWrite = false;
    bool done = false;
    bool noConnection = false;
    bool failed = false;
    bool connectedAgain = false;
    Clock::time_point expires = Clock::time_point::max();
    error_code failure;
    std::size_t written = 0;
    // Of the connection that has the frame's start.
    std::uint64_t generation = 0;

    // For a new request; the wait and the frame's old bytes are gone already.
    void reuse(std::string bytes) {
        frame = std::move(bytes);
        ready = inWrite = done = noConnection = failed = connectedAgain = false;
        queued = true;
        expires = wakeAt = Clock::time_point::max();
        failure = {};
        written = 0;
        generation = 0;
    }
};

struct Outbox::State : std::enable_shared_from_this<Outbox::State> {
    State(asio::any_io_executor ex, OutboxSettings s)
        : executor(ex),
          settings(s),
          signal(ex),
          roomTimer(ex),
          wakeTimer(ex),
          downSince(Clock::now()) {}

    asio::any_io_executor executor;
    OutboxSettings settings;
    std::deque<std::shared_ptr<Entry>> entries;
    std::size_t bytes = 0;

    // The writer's wait for work or a connection: whoever makes some resumes it at once, on
    // its own call stack (no round through the io_context for a lone frame).
    std::optional<Resumer> wakeWriter;

    // Requests woken and not yet resumed, in the order they were woken. They are never
    // resumed on the waker's stack (often the writer's, between two frames of its batch): one
    // handler queued on the io_context resumes all of them in turn, so a batch of written
    // frames costs one hand-over, not one per request.
    std::vector<Resumer> woken;
    std::size_t wokenNext = 0;
    bool resumeQueued = false;
    // Waits stored or woken and not yet resumed: while there are some, the io_context has
    // work, as it would for an operation under way.
    std::size_t sleepers = 0;
    asio::any_io_executor sleepersWork;
    // The writer's pause after a failed write; a new connection ends it early.
    asio::steady_timer signal;
    bool writerWaiting = false;
    bool writerStarted = false;
    bool stopped = false;

    asio::steady_timer roomTimer;
    bool roomWaiting = false;
    bool graceSpent = false;

    // One timer for all the requests' waits, set for the earliest wakeAt among them; a wait
    // that ends earlier leaves it as it is. Deadlines mostly grow with arrival, so it is
    // seldom set again; when it fires it wakes whoever is due and is set for the next one.
    asio::steady_timer wakeTimer;
    Clock::time_point wakeTimerAt = Clock::time_point::max();  // max: not set
    std::uint64_t wakeTimerRound = 0;

    std::shared_ptr<OutboxConnection> connection;
    std::uint64_t generation = 0;
    Clock::time_point downSince;
    bool noMoreConnections = false;

    // Entries whose requests have ended, for the next ones: one heap object less per frame.
    std::vector<std::shared_ptr<Entry>> spareEntries;

    std::shared_ptr<Entry> newEntry(std::string frame) {
        if (spareEntries.empty()) {
            return std::make_shared<Entry>(std::move(frame));
        }
        std::shared_ptr<Entry> entry = std::move(spareEntries.back());
        spareEntries.pop_back();
        entry->reuse(std::move(frame));
        return entry;
    }
    // Only an entry nobody else holds (not the queue, a write or a wait) is taken back; its
    // frame's bytes are freed now, not when it is used again.
    void recycle(std::shared_ptr<Entry>& entry) {
        if (entry.use_count() == 1 && !entry->queued && !entry->waiter &&
            spareEntries.size() < settings.frameLimit) {
            std::string().swap(entry->frame);
            spareEntries.push_back(std::move(entry));
        }
    }

    // A request's wait until it is woken, or until wakeAt at the latest.
    asio::awaitable<void> sleep(Entry& entry) {
        return parkHere([this, &entry](Resumer handler) { park(entry, std::move(handler)); });
    }

    void park(Entry& entry, Resumer handler) {
        entry.waiter.emplace(std::move(handler));
        if (asio::get_associated_executor(*entry.waiter) != executor) {
            entry.foreignWork = asio::prefer(asio::get_associated_executor(*entry.waiter),
                                             asio::execution::outstanding_work.tracked);
        } else if (sleepers++ == 0) {
            sleepersWork = asio::prefer(executor, asio::execution::outstanding_work.tracked);
        }
        // A cancelled wait ends now; the coroutine then learns of the cancellation at its next
        // co_await, as with any other operation.
        auto slot = asio::get_associated_cancellation_slot(*entry.waiter);
        if (slot.is_connected()) {
            slot.assign([this, &entry](asio::cancellation_type) { wake(entry); });
        }
        setWakeTimer(entry.wakeAt);
    }

    void wake(Entry& entry) {
        if (!entry.waiter) {
            return;
        }
        Resumer handler = std::move(*entry.waiter);
        entry.waiter.reset();
        if (entry.foreignWork) {
            asio::post(std::move(handler));
            entry.foreignWork = asio::any_io_executor();
            return;
        }
        woken.push_back(std::move(handler));
        queueResume();
    }

    // The handler holds the state; destroyed unrun (the io_context goes without running it),
    // it destroys the requests' coroutines it would have resumed.
    struct ResumeWoken {
        std::shared_ptr<State> state;
        void operator()() {
            std::shared_ptr<State> s = std::move(state);
            s->resumeWoken();
        }
        explicit ResumeWoken(std::shared_ptr<State> s) : state(std::move(s)) {}
        ResumeWoken(ResumeWoken&&) noexcept = default;
        ~ResumeWoken() {
            if (state) {
                state->dropWoken();
            }
        }
    };

    void dropWoken() {
        resumeQueued = false;
        for (; wokenNext < woken.size(); ++wokenNext) {
            slept();
        }
        woken.clear();
        wokenNext = 0;
    }

    void slept() {
        if (--sleepers == 0) {
            sleepersWork = asio::any_io_executor();
        }
    }

    void queueResume() {
        if (!resumeQueued) {
            resumeQueued = true;
            asio::defer(executor, ResumeWoken(shared_from_this()));
        }
    }

    // Those woken until now; whoever they wake in turn is resumed by the next handler, after
    // what the io_context has queued meanwhile.
    void resumeWoken() {
        resumeQueued = false;
        const std::size_t end = woken.size();
        struct Rest {
            State& s;
            ~Rest() {
                if (s.wokenNext == s.woken.size()) {
                    s.woken.clear();
                    s.wokenNext = 0;
                } else {
                    s.queueResume();  // also when a request's fault unwinds out of here
                }
            }
        } rest{*this};
        while (wokenNext < end) {
            Resumer handler(std::move(woken[wokenNext]));
            ++wokenNext;
            slept();
            std::move(handler)();
        }
    }

    void setWakeTimer(Clock::time_point at) {
        if (at >= wakeTimerAt || stopped) {
            return;  // it fires sooner already (or never: max)
        }
        wakeTimerAt = at;
        const std::uint64_t round = ++wakeTimerRound;
        // Setting it again ends the earlier wait, whose handler then finds a later round.
        wakeTimer.expires_at(at);
        wakeTimer.async_wait([weak = weak_from_this(), round](const error_code&) {
            std::shared_ptr<State> self = weak.lock();
            if (self && self->wakeTimerRound == round) {
                self->wakeDue();
            }
        });
    }

    void wakeDue() {
        wakeTimerAt = Clock::time_point::max();
        const Clock::time_point now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        for (auto& entry : entries) {
            if (!entry->waiter) {
                continue;
            }
            if (entry->wakeAt <= now) {
                wake(*entry);
            } else {
                next = std::min(next, entry->wakeAt);
            }
        }
        setWakeTimer(next);
    }

    bool full(std::size_t more) const {
        if (entries.empty()) {
            return false;
        }
        return entries.size() + 1 > settings.frameLimit ||
               bytes - entries.front()->frame.size() + more > settings.byteLimit;
    }
    bool crowded() const { return !entries.empty() && entries.size() + 1 > settings.frameLimit; }

    Clock::time_point connectionDeadline() const {
        return noMoreConnections ? Clock::time_point::min() : downSince + settings.connectionWait;
    }

    // Called last by whoever changed what the writer looks at: the writer may run inside it.
    void kick() {
        if (writerWaiting) {
            signal.cancel();
        }
        if (wakeWriter) {
            Resumer resume = std::move(*wakeWriter);
            wakeWriter.reset();
            std::move(resume)();
        }
    }

    void leave(Entry& entry) {
        if (!entry.queued) {
            return;
        }
        entry.queued = false;
        // Mostly the head, which was just written.
        if (!entries.empty() && entries.front().get() == &entry) {
            entries.pop_front();
        } else {
            auto at =
                std::find_if(entries.begin(), entries.end(),
                             [&](const std::shared_ptr<Entry>& e) { return e.get() == &entry; });
            if (at != entries.end()) {
                entries.erase(at);
            }
        }
        bytes -= entry.frame.size();
        // Its request hears of it if it waits (written whole, given up or failed).
        wake(entry);
        roomFreed();
        // The next frame may be ready: the writer takes it.
        kick();
    }

    void roomFreed() {
        if (crowded()) {
            return;
        }
        graceSpent = false;
        if (roomWaiting) {
            roomTimer.cancel();
        }
    }

    void wakeAll() {
        for (auto& entry : entries) {
            wake(*entry);
        }
    }

    void dropConnection() {
        if (connection) {
            connection->close();
            connection.reset();
            downSince = Clock::now();
            wakeAll();
        }
    }

    void startWriter() {
        if (writerStarted || stopped) {
            return;
        }
        writerStarted = true;
        // A fault in the writer is a fault of the program: it unwinds out of the io_context's
        // run, where the program's start-up sequence decides.
        util::spawnWithFaultPolicy(
            executor, write(shared_from_this()),
            [](const std::exception_ptr& fault) { std::rethrow_exception(fault); });
    }

    asio::awaitable<void> idle() {
        return parkHere([this](Resumer handler) { wakeWriter.emplace(std::move(handler)); });
    }

    asio::awaitable<void> pause(Clock::duration d) {
        signal.expires_after(d);
        writerWaiting = true;
        (void)co_await signal.async_wait(tupled);
        writerWaiting = false;
    }

    // Bytes that went out, handed to the frames in the order they were written.
    void credit(std::span<const std::shared_ptr<Entry>> batch, std::size_t n) {
        for (const auto& entry : batch) {
            entry->inWrite = false;
            const std::size_t part = std::min(n, entry->frame.size() - entry->written);
            entry->written += part;
            n -= part;
            if (entry->written == entry->frame.size() && entry->queued) {
                entry->done = true;
                leave(*entry);
            }
        }
    }

    // The one writer of the link.
    static asio::awaitable<void> write(std::shared_ptr<State> self) {
        State& s = *self;
        std::array<asio::const_buffer, mostBuffers> buffers;
        std::array<std::shared_ptr<Entry>, mostBuffers> batch;
        bool woken = false;
        while (!s.stopped) {
            if (!s.connection) {
                co_await s.idle();
                woken = true;
                continue;
            }
            // The ready prefix: nothing behind a frame that is not ready may go first.
            const std::size_t most = std::min(s.settings.gather, mostBuffers);
            std::size_t count = 0;
            const Clock::time_point now = Clock::now();
            for (const auto& entry : s.entries) {
                if (!entry->ready || now >= entry->expires || count == most) {
                    break;
                }
                batch[count] = entry;
                ++count;
            }
            if (count == 0) {
                co_await s.idle();
                woken = true;
                continue;
            }
            if (woken && count < s.entries.size() && count < most) {
                // Woken by one frame with others behind it: their echoes may have been answered
                // together with its own. One turn of the io_context lets them say so, and they
                // go in the same write (one system call, one wake-up of the terminal's side).
                woken = false;
                co_await asio::post(s.executor, asio::use_awaitable);
                continue;
            }
            woken = false;
            const std::uint64_t generation = s.generation;
            Entry& head = *batch[0];
            if (head.written > 0 && head.generation != generation) {
                // Its start went on a connection that is gone: the frame starts again whole.
                head.written = 0;
            }
            for (std::size_t i = 0; i < count; ++i) {
                batch[i]->generation = generation;
                batch[i]->inWrite = true;
                buffers[i] = asio::buffer(batch[i]->frame) + batch[i]->written;
            }
            std::shared_ptr<OutboxConnection> connection = s.connection;
            auto [ec, n] = co_await connection->write(
                std::span<const asio::const_buffer>(buffers.data(), count));
            s.credit(std::span<const std::shared_ptr<Entry>>(batch.data(), count), n);
            // A frame given up while it was in the write.
            for (std::size_t i = 0; i < count; ++i) {
                Entry& entry = *batch[i];
                if (entry.queued && entry.noConnection) {
                    if (entry.written > 0 && s.connection == connection) {
                        s.dropConnection();
                    }
                    s.leave(entry);
                }
            }
            if (ec == asio::error::would_block) {
                if (s.connection == connection) {
                    (void)co_await connection->waitWritable();
                }
            } else if (ec && s.connection == connection) {
                auto failed = std::find_if(batch.begin(), batch.begin() + count,
                                           [](const auto& e) { return e->queued; });
                if (failed != batch.begin() + count) {
                    Entry& entry = **failed;
                    entry.failed = true;
                    entry.failure = ec;
                    if (!s.settings.retryFailedWrites) {
                        s.leave(entry);
                    }
                    s.wake(entry);
                }
                if (s.settings.retryFailedWrites) {
                    co_await s.pause(s.settings.retryPause);
                }
            }
            for (std::size_t i = 0; i < count; ++i) {
                batch[i].reset();
            }
        }
    }
};

Outbox::Outbox(asio::any_io_executor executor, OutboxSettings settings)
    : state_(std::make_shared<State>(std::move(executor), settings)) {}

// Requests still waiting are resumed (and hear noConnection) once the io_context runs again;
// if it never does, its destruction destroys their coroutines as it does any handler queued.
Outbox::~Outbox() {
    State& s = *state_;
    s.stopped = true;
    s.kick();
    s.wakeAll();
    ++s.wakeTimerRound;
    s.wakeTimer.cancel();
}

bool Outbox::full(std::size_t bytes) const {
    return state_->full(bytes);
}
bool Outbox::crowded() const {
    return state_->crowded();
}
std::size_t Outbox::waitingFrames() const {
    return state_->entries.size();
}
std::size_t Outbox::waitingBytes() const {
    return state_->bytes;
}

bool Outbox::mustWaitForRoom() const {
    return state_->crowded() && !state_->graceSpent;
}

asio::awaitable<void> Outbox::waitForRoom(Clock::duration grace) {
    std::shared_ptr<State> s = state_;
    if (!s->crowded() || s->graceSpent) {
        co_return;
    }
    s->roomTimer.expires_after(grace);
    s->roomWaiting = true;
    (void)co_await s->roomTimer.async_wait(tupled);
    s->roomWaiting = false;
    if (s->crowded()) {
        s->graceSpent = true;
    }
}

Outbox::Slot Outbox::reserve(std::string frame) {
    std::shared_ptr<Entry> entry = state_->newEntry(std::move(frame));
    state_->bytes += entry->frame.size();
    state_->entries.push_back(entry);
    return Slot(state_, std::move(entry));
}

std::uint64_t Outbox::attach(std::shared_ptr<OutboxConnection> connection) {
    State& s = *state_;
    s.connection = std::move(connection);
    ++s.generation;
    for (auto& entry : s.entries) {
        entry->connectedAgain = true;
        s.wake(*entry);
    }
    s.startWriter();
    s.kick();
    return s.generation;
}

void Outbox::detach(std::uint64_t generation) {
    State& s = *state_;
    if (generation == s.generation && s.connection) {
        s.connection.reset();
        s.downSince = Clock::now();
        s.wakeAll();
    }
}

void Outbox::endConnections() {
    State& s = *state_;
    s.noMoreConnections = true;
    s.connection.reset();
    s.wakeAll();
}

bool Outbox::connected() const {
    return state_->connection != nullptr;
}
std::uint64_t Outbox::generation() const {
    return state_->generation;
}

Outbox::Slot& Outbox::Slot::operator=(Slot&& other) noexcept {
    if (this != &other) {
        refuse();
        state_ = std::move(other.state_);
        entry_ = std::move(other.entry_);
    }
    return *this;
}

Outbox::Slot::~Slot() {
    // A request that ends leaves its place; one in a write is taken out when it returns.
    if (entry_ && entry_->queued && !entry_->inWrite) {
        state_->leave(*entry_);
    } else if (entry_ && entry_->queued) {
        entry_->noConnection = true;
    }
    if (entry_) {
        state_->recycle(entry_);
    }
}

void Outbox::Slot::ready() {
    if (entry_ && entry_->queued && !entry_->ready) {
        entry_->ready = true;
        state_->kick();
    }
}

void Outbox::Slot::hold() {
    if (entry_) {
        entry_->ready = false;
    }
}

void Outbox::Slot::expireAt(Clock::time_point when) {
    if (entry_) {
        entry_->expires = when;
        // The writer may have passed it over while it was expired.
        if (entry_->queued && entry_->ready) {
            state_->kick();
        }
    }
}

void Outbox::Slot::refuse() {
    if (entry_ && entry_->queued && !entry_->inWrite) {
        state_->leave(*entry_);
    }
}

asio::awaitable<SlotEvent> Outbox::Slot::wait(Clock::time_point deadline) {
    std::shared_ptr<State> s = state_;
    std::shared_ptr<Entry> e = entry_;
    for (;;) {
        if (e->done) {
            co_return SlotEvent::written;
        }
        if (e->failed) {
            e->failed = false;
            co_return SlotEvent::writeFailed;
        }
        if (e->noConnection || !e->queued) {
            co_return SlotEvent::noConnection;
        }
        const bool down = s->connection == nullptr;
        if (e->connectedAgain) {
            e->connectedAgain = false;
            if (!down) {
                co_return SlotEvent::connected;
            }
        }
        const Clock::time_point now = Clock::now();
        if (down && !e->inWrite && now >= s->connectionDeadline()) {
            e->noConnection = true;
            s->leave(*e);
            co_return SlotEvent::noConnection;
        }
        if (now >= deadline) {
            co_return SlotEvent::deadline;
        }
        if (s->stopped) {
            co_return SlotEvent::noConnection;
        }
        e->wakeAt = down ? std::min(deadline, s->connectionDeadline()) : deadline;
        co_await s->sleep(*e);
        if (s->stopped) {
            co_return SlotEvent::noConnection;
        }
    }
}

error_code Outbox::Slot::failure() const {
    return entry_ ? entry_->failure : error_code{};
}

const std::string& Outbox::Slot::frame() const {
    static const std::string none;
    return entry_ ? entry_->frame : none;
}

std::size_t Outbox::Slot::written() const {
    return entry_ ? entry_->written : 0;
}

bool Outbox::Slot::done() const {
    return entry_ && entry_->done;
}

bool Outbox::Slot::withdraw() {
    if (!entry_ || entry_->done || entry_->inWrite) {
        return false;
    }
    State& s = *state_;
    if (entry_->queued && entry_->written > 0 && entry_->generation == s.generation) {
        // Its part is on the connection: it goes with it, so that it never heads the next frame.
        s.dropConnection();
    }
    entry_->noConnection = true;
    s.leave(*entry_);
    return true;
}

}  // namespace morva::link

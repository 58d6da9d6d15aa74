// The echo client on Windows: the ICMP helper API, which needs no administrator rights (a raw
// socket would). One long-lived ICMP handle per address family and one worker thread per
// client: the helper's call blocks for up to its time-out, so the worker takes the echoes one
// after the other, each with what is left of its own time limit, and hands each outcome back
// to the io_context. (The asynchronous form, with an event, corrupts memory under Wine 8.)

#include "platform/icmp_echo.hpp"
#include "platform/icmp_target.hpp"
#include "util/net.hpp"

// Order matters: winsock2 before windows, iphlpapi before icmpapi.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <icmpapi.h>

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/icmp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

namespace morva::platform {

using asio::ip::icmp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char payload[] = "abcdefghijklmnopqrstuvwabcdefghi";
constexpr WORD payloadSize = sizeof payload - 1;

// ICMPV6_ECHO_REPLY as the system lays it out (mingw-w64 does not declare it): a packed
// address, then the status on its natural alignment.
#pragma pack(push, 1)
struct Ipv6AddressEx {
    USHORT port;
    ULONG flowInfo;
    USHORT address[8];
    ULONG scopeId;
};
#pragma pack(pop)
struct Icmpv6EchoReply {
    Ipv6AddressEx address;
    ULONG status;
    unsigned int roundTripTime;
};
static_assert(offsetof(Icmpv6EchoReply, status) == 28);

}  // namespace

// What the helper said of one echo (a member of EchoClient::Echo, so outside the file's
// unnamed namespace).
struct EchoOutcome {
    bool sent = false;
    bool answered = false;
    std::chrono::nanoseconds roundTrip{};
};

namespace {

// Room for the reply, our payload echoed and ICMP error data; 8-byte aligned.
using ReplyBuffer = std::array<std::uint64_t, 128>;

// One request, waiting up to `ms` for the reply; the helper matches the reply to the request.
EchoOutcome blockingEcho(HANDLE handle, const icmp::endpoint& to, DWORD ms, ReplyBuffer& reply) {
    EchoOutcome outcome;
    const bool v6 = to.address().is_v6();
    const DWORD replySize = static_cast<DWORD>(sizeof reply);
    char* data = const_cast<char*>(payload);
    DWORD replies = 0;
    const auto start = Clock::now();
    if (v6) {
        sockaddr_in6 source{};
        source.sin6_family = AF_INET6;
        sockaddr_in6 target{};
        std::memcpy(&target, to.data(), sizeof target);
        replies = ::Icmp6SendEcho2(handle, nullptr, nullptr, nullptr, &source, &target, data,
                                   payloadSize, nullptr, reply.data(), replySize, ms);
    } else {
        IPAddr target = 0;
        const auto bytes = to.address().to_v4().to_bytes();
        std::memcpy(&target, bytes.data(), sizeof target);
        replies = ::IcmpSendEcho2(handle, nullptr, nullptr, nullptr, target, data, payloadSize,
                                  nullptr, reply.data(), replySize, ms);
    }
    if (replies == 0) {
        // IP_* statuses (a time-out, an unreachable host) say the request went out; a plain
        // system error says it did not.
        outcome.sent = ::GetLastError() >= IP_STATUS_BASE;
        return outcome;
    }
    outcome.sent = true;
    const ULONG status = v6 ? reinterpret_cast<const Icmpv6EchoReply*>(reply.data())->status
                            : reinterpret_cast<const ICMP_ECHO_REPLY*>(reply.data())->Status;
    outcome.answered = status == IP_SUCCESS;
    outcome.roundTrip = Clock::now() - start;
    return outcome;
}

}  // namespace

struct EchoWorker;

// One echo, prepared, then handed to the worker. The waiting coroutine and the worker share
// it; whoever ends the wait first (the outcome, the time limit, close) settles it under the
// worker's mutex.
struct EchoClient::Echo {
    Echo(asio::any_io_executor ex, icmp::endpoint to, HANDLE h, Clock::time_point end)
        : timer(ex, end), target(to), handle(h), deadline(end) {}
    asio::steady_timer timer;
    icmp::endpoint target;
    HANDLE handle;
    Clock::time_point deadline;
    // The worker it was handed to; none when it did not go out.
    std::shared_ptr<EchoWorker> worker;
    // Ended without going out (closed before the send), maybe before its wait began.
    bool unsent = false;
    bool started = false;
    bool settled = false;
    std::optional<EchoOutcome> outcome;
};

// What the worker thread and the io thread share. The worker closes the handles when it
// ends, so that close() never waits for a helper call still running.
struct EchoWorker {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<EchoClient::Echo>> queue;
    // Every echo that waits, queued or in the worker's hands.
    std::vector<EchoClient::Echo*> waiting;
    bool stopping = false;
    HANDLE handles[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
};

namespace {

void runWorker(std::shared_ptr<EchoWorker> worker, asio::any_io_executor executor) {
    ReplyBuffer reply{};
    std::unique_lock lock(worker->mutex);
    for (;;) {
        worker->wake.wait(lock, [&] { return worker->stopping || !worker->queue.empty(); });
        if (worker->stopping) {
            break;
        }
        std::shared_ptr<EchoClient::Echo> job = std::move(worker->queue.front());
        worker->queue.pop_front();
        if (job->settled) {
            continue;
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(job->deadline - Clock::now());
        if (left.count() <= 0) {
            continue;
        }
        job->started = true;
        lock.unlock();
        EchoOutcome outcome =
            blockingEcho(job->handle, job->target, static_cast<DWORD>(left.count()), reply);
        lock.lock();
        if (!job->settled) {
            job->settled = true;
            job->outcome = outcome;
            asio::post(executor, [job] { job->timer.cancel(); });
        }
    }
    for (HANDLE& handle : worker->handles) {
        if (handle != INVALID_HANDLE_VALUE) {
            ::IcmpCloseHandle(handle);
            handle = INVALID_HANDLE_VALUE;
        }
    }
}

}  // namespace

struct EchoClient::Impl {
    explicit Impl(asio::any_io_executor ex) : executor(ex) {}

    asio::any_io_executor executor;
    EchoTargetCache targets;
    std::shared_ptr<EchoWorker> worker;

    // The handle of the family, made on its first echo; the worker on the first echo of all.
    error_code handleFor(bool v6, HANDLE& handle) {
        if (!worker) {
            worker = std::make_shared<EchoWorker>();
            try {
                std::thread(runWorker, worker, executor).detach();
            } catch (const std::system_error&) {
                worker.reset();
                return error_code(ERROR_NOT_ENOUGH_MEMORY, boost::system::system_category());
            }
        }
        std::lock_guard lock(worker->mutex);
        HANDLE& slot = worker->handles[v6 ? 1 : 0];
        if (slot == INVALID_HANDLE_VALUE) {
            slot = v6 ? ::Icmp6CreateFile() : ::IcmpCreateFile();
            if (slot == INVALID_HANDLE_VALUE) {
                return error_code(static_cast<int>(::GetLastError()),
                                  boost::system::system_category());
            }
        }
        handle = slot;
        return {};
    }

    // Ends every waiting echo unanswered; the worker ends after the call it may be in.
    void close() {
        if (!worker) {
            return;
        }
        std::lock_guard lock(worker->mutex);
        for (Echo* job : worker->waiting) {
            if (!job->settled) {
                job->settled = true;
                job->timer.cancel();
            }
        }
        worker->queue.clear();
        worker->stopping = true;
        worker->wake.notify_one();
        worker.reset();
    }
};

EchoClient::EchoClient(asio::any_io_executor executor) : impl_(std::make_unique<Impl>(executor)) {}

EchoClient::~EchoClient() {
    close();
}

void EchoClient::setHost(std::string host) {
    (void)impl_->targets.setHost(std::move(host));
}

error_code EchoClient::open() {
    const auto known = impl_->targets.known();
    HANDLE handle = INVALID_HANDLE_VALUE;
    return impl_->handleFor(known && known->address().is_v6(), handle);
}

asio::awaitable<EchoClient::Prepared> EchoClient::prepare(std::chrono::milliseconds timeout) {
    Impl& impl = *impl_;
    Prepared prepared;
    const EchoTarget target = co_await impl.targets.target();
    if (target.error) {
        prepared.failure.prepareError = target.error;
        co_return prepared;
    }
    HANDLE handle = INVALID_HANDLE_VALUE;
    prepared.failure.socketError = impl.handleFor(target.endpoint.address().is_v6(), handle);
    if (prepared.failure.socketError) {
        co_return prepared;
    }
    const auto limit = timeout.count() > 0 ? timeout : std::chrono::milliseconds(1);
    prepared.echo =
        std::make_shared<Echo>(impl.executor, target.endpoint, handle, Clock::now() + limit);
    co_return prepared;
}

void EchoClient::send(std::span<const std::shared_ptr<Echo>> echoes) {
    std::shared_ptr<EchoWorker> worker = impl_->worker;
    if (!worker) {
        // Closed since the echoes were prepared: none goes out.
        for (const auto& echo : echoes) {
            echo->unsent = true;
            echo->timer.cancel();
        }
        return;
    }
    std::lock_guard lock(worker->mutex);
    for (const auto& echo : echoes) {
        echo->worker = worker;
        worker->queue.push_back(echo);
        worker->waiting.push_back(echo.get());
    }
    worker->wake.notify_one();
}

asio::awaitable<EchoResult> EchoClient::wait(std::shared_ptr<Echo> job) {
    EchoResult result;
    // The wait may begin before the echo is sent (the caller's burst goes out later).
    if (!job->unsent) {
        co_await job->timer.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    std::shared_ptr<EchoWorker> worker = job->worker;
    if (!worker) {
        co_return result;  // it did not go out
    }
    std::lock_guard lock(worker->mutex);
    job->settled = true;
    std::erase(worker->waiting, job.get());
    if (job->outcome) {
        result.sent = job->outcome->sent;
        result.answered = job->outcome->answered;
        result.roundTrip = job->outcome->roundTrip;
    } else {
        // The time limit (or close) came first: sent if the worker had begun it.
        result.sent = job->started;
    }
    co_return result;
}

void EchoClient::close() {
    if (impl_) {
        impl_->close();
    }
}

}  // namespace morva::platform

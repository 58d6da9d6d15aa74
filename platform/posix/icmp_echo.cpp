// The echo client on POSIX: one socket per client, opened on the first echo and kept. A raw
// socket (root or CAP_NET_RAW) with Linux's type filter, so that of all the ICMP traffic of
// the machine only echo replies reach it; else Linux's unprivileged ICMP datagram socket,
// where net.ipv4.ping_group_range admits the user's group. One receive loop hands each reply
// to the echo that waits for it.

#include "platform/icmp_echo.hpp"
#include "platform/echo_packet.hpp"
#include "platform/icmp_target.hpp"
#include "platform/posix/echo_batches.hpp"
#include "util/net.hpp"
#include "util/parked_wait.hpp"

#include <linux/filter.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <vector>

namespace morva::platform {

using asio::ip::icmp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

error_code lastError() {
    return error_code(errno, boost::system::system_category());
}

// Only echo replies pass (a set bit drops that type).
void passOnlyEchoReplies(int fd, bool v6) {
    if (v6) {
        icmp6_filter filter;
        ICMP6_FILTER_SETBLOCKALL(&filter);
        ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &filter);
        ::setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
    } else {
        icmp_filter filter{~(1u << ICMP_ECHOREPLY)};
        ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    }
}

// Of the echo replies that pass the type filter, only those with this client's identifier
// reach the socket: on a busy host (many bridges, or anything else that pings) the replies to
// other echoes would otherwise fill its receive queue and crowd out ours.
void passOnlyOurIdentifier(int fd, bool v6, std::uint16_t identifier) {
    // IPv4 raw sockets see the IP header first; its length is in the low nibble of byte 0.
    std::array<sock_filter, 7> v4 = {{
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_ECHOREPLY, 0, 3),
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xffff),
        BPF_STMT(BPF_RET | BPF_K, 0),
    }};
    // ICMPv6 raw sockets start at the ICMPv6 header; the type filter has chosen the type.
    std::array<sock_filter, 4> v6Program = {{
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xffff),
        BPF_STMT(BPF_RET | BPF_K, 0),
    }};
    sock_fprog program{};
    if (v6) {
        program.len = static_cast<unsigned short>(v6Program.size());
        program.filter = v6Program.data();
    } else {
        program.len = static_cast<unsigned short>(v4.size());
        program.filter = v4.data();
    }
    // Best effort: without it the matching below still tells our replies apart.
    ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

// Room for the replies of a burst of echoes (one per waiting frame), and for its requests
// while a slow interface still holds them: a full send buffer would fail an echo.
void makeRoomForABurst(int fd) {
    const int bytes = 256 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

// From this many echoes in a burst (or while the sending thread is at work) they are sent by
// the sending thread; fewer go out at once, without the hand-over's wake-up.
constexpr std::size_t sendThreadFrom = 3;
// Echoes handed to the sending thread and not yet reported back.
constexpr std::size_t maxHanded = 64;

using util::Resumer;

}  // namespace

struct EchoCore;

struct EchoClient::Echo {
    Echo(asio::any_io_executor ex, std::chrono::milliseconds timeout, std::weak_ptr<EchoCore> c,
         EchoId echoId, icmp::endpoint to)
        : core(std::move(c)), id(echoId), timer(ex, timeout), target(to) {}
    ~Echo();

    std::weak_ptr<EchoCore> core;
    EchoId id;
    // Expires at the time limit, counted from prepare(). It is waited on only by an echo that
    // went out and was not answered at once: a near terminal's reply, read right after the
    // send, sets no timer at all.
    asio::steady_timer timer;
    bool limitSet = false;
    icmp::endpoint target;
    std::uint64_t ticket = 0;
    Clock::time_point sentAt{};
    bool sent = false;
    bool answered = false;
    // Its wait is over (answered, not sent, or closed), maybe before the wait began.
    bool ended = false;
    std::chrono::nanoseconds roundTrip{};
    // The wait under way, resumed by whoever ends the echo; a waiter on another executor
    // than the client's counts as that executor's work meanwhile.
    std::optional<Resumer> waiter;
    asio::any_io_executor foreignWork;
};

using Echo = EchoClient::Echo;

// Shared with the echoes that wait and the receive loop, so that either may outlive the client.
struct EchoCore : std::enable_shared_from_this<EchoCore> {
    explicit EchoCore(asio::any_io_executor ex)
        : executor(ex),
          socket(ex),
          sender([this](std::vector<SentEcho> done, std::vector<ReceivedReply> read) {
              // On the sending thread: the outcomes are taken on the io_context's.
              asio::post(executor,
                         [core = weak_from_this(), done = std::move(done), read = std::move(read)] {
                             if (auto self = core.lock()) {
                                 self->onSent(done, read);
                                 self->resumeFinished(Resume::here);
                             }
                         });
          }) {}
    ~EchoCore() { sender.stop(); }

    asio::any_io_executor executor;
    EchoTargetCache targets;

    asio::posix::stream_descriptor socket;
    bool raw = false;
    bool v6 = false;
    bool receiving = false;
    // A receive wait that was cancelled may complete after a new one started; it is ignored.
    std::uint64_t receiveRound = 0;
    EchoIds ids;
    // Waits that ended and are resumed once the core's lists are settled: by the handler that
    // ended them (no round through the io_context for an answered echo), or posted.
    struct Finished {
        Resumer resume;
        // Another executor's work, kept until the wait is posted there.
        asio::any_io_executor foreignWork;
    };
    std::vector<Finished> finished;
    // Waits under way, and the io_context's work while there are some (as for an operation).
    std::size_t parked = 0;
    asio::any_io_executor parkedWork;
    // The echoes sent, in sending order (replies mostly come in that order too), and those
    // handed to the sending thread and not yet reported sent. Each echo takes itself out when
    // its wait ends.
    std::vector<Echo*> waiters;
    std::vector<Echo*> handed;
    std::uint64_t tickets = 0;
    EchoSendThread sender;
    // Allocated with the first reply read on this thread.
    std::unique_ptr<ReplyBuffers> buffers;
    std::vector<ReceivedReply> replies;
    std::vector<OutgoingEcho> outgoing;
    std::vector<SentEcho> outcomes;

    error_code openSocket(bool wantV6) {
        if (socket.is_open() && v6 == wantV6) {
            return {};
        }
        endAll();
        const int family = wantV6 ? AF_INET6 : AF_INET;
        const int protocol = wantV6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP};
        int fd = ::socket(family, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
        bool isRaw = fd >= 0;
        if (isRaw) {
            passOnlyEchoReplies(fd, wantV6);
            passOnlyOurIdentifier(fd, wantV6, ids.identifier());
        } else {
            fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
            if (fd < 0) {
                return lastError();
            }
        }
        makeRoomForABurst(fd);
        error_code ec;
        socket.assign(fd, ec);
        if (ec) {
            ::close(fd);
            return ec;
        }
        raw = isRaw;
        v6 = wantV6;
        return {};
    }

    // Ends every waiting echo unanswered and closes the socket.
    void endAll() {
        // The sending thread is done with the socket before it closes.
        sender.stop();
        for (auto* list : {&waiters, &handed}) {
            for (Echo* echo : *list) {
                end(*echo);
            }
            list->clear();
        }
        error_code ignored;
        socket.close(ignored);
        ++receiveRound;
        receiving = false;
        // Called from anywhere (a destructor too): the waits resume from the io_context.
        resumeFinished(Resume::posted);
    }

    // The echo's wait is over; its waiter resumes at the next resumeFinished().
    void end(Echo& echo) {
        echo.ended = true;
        if (echo.limitSet) {
            echo.timer.cancel();
        }
        if (echo.waiter) {
            finished.push_back(Finished{std::move(*echo.waiter), std::move(echo.foreignWork)});
            echo.waiter.reset();
            echo.foreignWork = asio::any_io_executor();
            unpark();
        }
    }

    void park(Echo& echo, Resumer handler) {
        echo.waiter.emplace(std::move(handler));
        if (auto own = asio::get_associated_executor(*echo.waiter); own != executor) {
            echo.foreignWork = asio::prefer(own, asio::execution::outstanding_work.tracked);
        }
        if (parked++ == 0) {
            parkedWork = asio::prefer(executor, asio::execution::outstanding_work.tracked);
        }
        auto slot = asio::get_associated_cancellation_slot(*echo.waiter);
        if (slot.is_connected()) {
            slot.assign([this, &echo](asio::cancellation_type) {
                end(echo);
                resumeFinished(Resume::posted);
            });
        }
    }

    void unpark() {
        if (--parked == 0) {
            parkedWork = asio::any_io_executor();
        }
    }

    // Once the echo went out unanswered, its time limit runs.
    void setLimit(const std::shared_ptr<Echo>& echo) {
        if (echo->ended || echo->limitSet) {
            return;
        }
        echo->limitSet = true;
        echo->timer.async_wait(
            [core = weak_from_this(), weak = std::weak_ptr<Echo>(echo)](const error_code& ec) {
                auto self = core.lock();
                auto expired = weak.lock();
                if (ec || !self || !expired || expired->ended) {
                    return;
                }
                self->forget(expired.get());
                self->end(*expired);
                self->resumeFinished(Resume::here);
            });
    }

    enum class Resume { here, posted };
    // `here` only from a handler of the io_context whose caller touches the core no more.
    void resumeFinished(Resume how) {
        if (finished.empty()) {
            return;
        }
        std::vector<Finished> now;
        now.swap(finished);
        std::size_t next = 0;
        // A fault that unwinds out of a resumed request leaves the others to the io_context.
        struct PostRest {
            std::vector<Finished>& rest;
            std::size_t& next;
            ~PostRest() {
                for (; next < rest.size(); ++next) {
                    asio::post(std::move(rest[next].resume));
                }
            }
        } postRest{now, next};
        while (next < now.size()) {
            Finished wait(std::move(now[next]));
            ++next;
            asio::get_associated_cancellation_slot(wait.resume).clear();
            if (how == Resume::posted || wait.foreignWork) {
                asio::post(std::move(wait.resume));
            } else {
                std::move(wait.resume)();
            }
        }
        // Its room serves the next batch: no allocation per answered echo.
        now.clear();
        if (finished.empty()) {
            finished.swap(now);
        }
    }

    // The receive wait stops with the last waiting echo: an idle client keeps no work in the
    // io_context (which would keep run() from returning) and reads nobody else's replies.
    void forget(Echo* echo) {
        std::erase(handed, echo);
        if (auto at = std::find(waiters.begin(), waiters.end(), echo); at != waiters.end()) {
            waiters.erase(at);
        }
        if (waiters.empty() && handed.empty() && receiving) {
            ++receiveRound;
            receiving = false;
            error_code ignored;
            socket.cancel(ignored);
        }
    }

    // A burst goes to the sending thread, or out at once when it is small.
    void send(std::span<const std::shared_ptr<Echo>> echoes) {
        outgoing.clear();
        const Clock::time_point now = Clock::now();
        for (const auto& echo : echoes) {
            // An echo prepared for the other family (the host changed since) does not go out.
            if (!socket.is_open() || echo->target.address().is_v6() != v6) {
                end(*echo);
                continue;
            }
            OutgoingEcho& request = outgoing.emplace_back();
            request.packet = echoRequest(echo->id, v6);
            request.target = echo->target;
            request.ticket = ++tickets;
            echo->ticket = request.ticket;
            echo->sentAt = now;
        }
        if (outgoing.empty()) {
            // None went out (the socket is closed, maybe by a link going away): their waits
            // resume from the io_context, not from under the caller.
            resumeFinished(Resume::posted);
            return;
        }
        // A sending thread that falls behind gets no more: the io_context sends these itself,
        // and so reads the next messages only as fast as echoes go out. Frames then wait in
        // the ECR's connection, not in the link's bounded queue, which would refuse them.
        const bool senderKeepsUp = handed.size() < maxHanded;
        if (senderKeepsUp && (outgoing.size() >= sendThreadFrom || sender.active())) {
            for (const auto& echo : echoes) {
                if (echo->ticket != 0) {
                    handed.push_back(echo.get());
                    setLimit(echo);
                }
            }
            sender.hand(socket.native_handle(), replyForm(), std::move(outgoing));
            outgoing = {};
            resumeFinished(Resume::here);
            return;
        }
        outcomes.clear();
        sendEchoes(socket.native_handle(), outgoing, outcomes);
        std::size_t next = 0;
        for (const auto& echo : echoes) {
            if (echo->ticket != 0) {
                settle(echo.get(), outcomes[next++].sent);
            }
        }
        // On a near terminal the replies are often back already.
        readReplies();
        for (const auto& echo : echoes) {
            if (echo->sent) {
                setLimit(echo);
            }
        }
        resumeFinished(Resume::here);
    }

    ReplyForm replyForm() const { return ReplyForm{v6, raw && !v6}; }

    void onSent(const std::vector<SentEcho>& sentEchoes,
                const std::vector<ReceivedReply>& received) {
        for (const SentEcho& outcome : sentEchoes) {
            auto at = std::find_if(handed.begin(), handed.end(), [&](const Echo* echo) {
                return echo->ticket == outcome.ticket;
            });
            if (at == handed.end()) {
                continue;  // answered already, timed out or ended
            }
            Echo* echo = *at;
            handed.erase(at);
            // Its time limit runs from the hand-over already.
            settle(echo, outcome.sent);
        }
        for (const ReceivedReply& reply : received) {
            deliver(reply);
        }
        if (!waiters.empty()) {
            receive();
        }
    }

    // A request that went out waits for its reply; one that did not ends its echo now.
    void settle(Echo* echo, bool sent) {
        if (sent) {
            echo->sent = true;
            waiters.push_back(echo);
        } else {
            end(*echo);
        }
    }

    void receive() {
        if (receiving || !socket.is_open()) {
            return;
        }
        receiving = true;
        socket.async_wait(asio::posix::stream_descriptor::wait_read,
                          [self = shared_from_this(), round = receiveRound](error_code ec) {
                              if (round == self->receiveRound) {
                                  self->receiving = false;
                                  if (!ec) {
                                      self->readReplies();
                                      self->resumeFinished(Resume::here);
                                  }
                              }
                          });
    }

    // Reads what the socket has, then waits for more while echoes wait.
    void readReplies() {
        if (!socket.is_open()) {
            return;
        }
        if (!buffers) {
            buffers = std::make_unique<ReplyBuffers>();
        }
        replies.clear();
        receiveReplies(socket.native_handle(), replyForm(), *buffers, replies);
        for (const ReceivedReply& reply : replies) {
            deliver(reply);
        }
        if (!waiters.empty()) {
            receive();
        }
    }

    // The reply goes to the echo with its sequence number and token (and identifier, where the
    // socket sees everybody's replies).
    void deliver(const ReceivedReply& received) {
        const EchoReplyFields reply = received.fields();
        for (auto* list : {&waiters, &handed}) {
            for (Echo* echo : *list) {
                if (!answers(reply, echo->id, raw)) {
                    continue;
                }
                echo->sent = true;
                echo->answered = true;
                echo->roundTrip = Clock::now() - echo->sentAt;
                forget(echo);
                end(*echo);
                return;
            }
        }
    }
};

EchoClient::Echo::~Echo() {
    if (auto c = core.lock()) {
        c->forget(this);
    }
}

struct EchoClient::Impl {
    std::shared_ptr<EchoCore> core;
};

EchoClient::EchoClient(asio::any_io_executor executor)
    : impl_(std::make_unique<Impl>(Impl{std::make_shared<EchoCore>(executor)})) {}

EchoClient::~EchoClient() {
    close();
}

void EchoClient::setHost(std::string host) {
    auto& core = *impl_->core;
    // A numeric address needs no resolver, and its socket is opened now: a process that later
    // runs short of descriptors (a crowd of handshakes) still has the one its echoes need.
    if (auto numeric = core.targets.setHost(std::move(host))) {
        // A failure shows as the echo's socketError when the echo tries again.
        [[maybe_unused]] auto opened = core.openSocket(numeric->address().is_v6());
    }
}

error_code EchoClient::open() {
    auto& core = *impl_->core;
    const auto known = core.targets.known();
    return core.openSocket(known && known->address().is_v6());
}

asio::awaitable<EchoClient::Prepared> EchoClient::prepare(std::chrono::milliseconds timeout) {
    std::shared_ptr<EchoCore> core = impl_->core;
    Prepared prepared;

    const EchoTarget target = co_await core->targets.target();
    if (target.error) {
        prepared.failure.prepareError = target.error;
        co_return prepared;
    }
    prepared.failure.socketError = core->openSocket(target.endpoint.address().is_v6());
    if (prepared.failure.socketError) {
        co_return prepared;
    }
    prepared.echo =
        std::make_shared<Echo>(core->executor, timeout, core, core->ids.next(), target.endpoint);
    co_return prepared;
}

void EchoClient::send(std::span<const std::shared_ptr<Echo>> echoes) {
    impl_->core->send(echoes);
}

asio::awaitable<EchoResult> EchoClient::wait(std::shared_ptr<Echo> echo) {
    std::shared_ptr<EchoCore> core = echo->core.lock();
    if (core && !echo->ended) {
        co_await util::parkHere([&](Resumer handler) { core->park(*echo, std::move(handler)); });
    }
    if (core) {
        core->forget(echo.get());
    }
    EchoResult result;
    result.sent = echo->sent;
    result.answered = echo->answered;
    result.roundTrip = echo->roundTrip;
    co_return result;
}

void EchoClient::close() {
    if (impl_) {
        impl_->core->endAll();
    }
}

}  // namespace morva::platform

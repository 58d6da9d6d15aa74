/*
 * Answers ICMP echo requests from one background thread that owns all the reply queues. Its loop
 * polls the raw socket and an eventfd, turns each request into a reply, and puts it in `pending`
 * with a due time or in `held` until a batch is released into `pending`. Each round ends by
 * sending whatever is due. Other threads touch only the two atomic counters and the eventfd, so
 * the queues need no lock.
 */
#include "tests/support/icmp_responder.hpp"

#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

struct PendingReply {
    // Has no meaning while the reply is held; release() sets it then.
    Clock::time_point due;
    std::vector<std::uint8_t> packet;
    sockaddr_in to{};
};

// The Internet checksum: 16-bit big-endian words are added, the carries folded back in, and the
// result inverted. An odd last byte counts as the high half of a word. The bytes 00 00 12 34 00 01
// add up to 0x1235 and give 0xedca.
std::uint16_t checksum(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    }
    if (bytes.size() % 2 != 0) {
        sum += static_cast<std::uint32_t>(bytes.back() << 8);
    }
    // Adds the carries above bit 15 back in until none is left: 0x1fffe becomes 0xfffe + 1 =
    // 0xffff.
    while (sum >> 16) {
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

// The echo reply to a received request (IP header included, as a raw socket gives it).
bool replyTo(const std::uint8_t* bytes, std::size_t size, std::vector<std::uint8_t>& reply) {
    if (size < 20) {
        return false;
    }
    // The low four bits count the IP header in 32-bit words: 0x45 gives 5 * 4 = 20 bytes, and IP
    // options make it longer. Behind it there must be at least the 8 bytes of an ICMP header.
    const std::size_t ihl = static_cast<std::size_t>(bytes[0] & 0x0f) * 4;
    if (ihl < 20 || size < ihl + 8 || bytes[ihl] != ICMP_ECHO) {
        return false;
    }
    reply.resize(size - ihl);
    std::memcpy(reply.data(), bytes + ihl, reply.size());
    std::uint8_t* head = reply.data();
    head[0] = ICMP_ECHOREPLY;
    // The checksum field has to be zero while the sum is taken. Identifier, sequence number and
    // payload go back unchanged, which is how the sender matches the reply to its request.
    head[2] = 0;
    head[3] = 0;
    const std::uint16_t sum = checksum(reply);
    head[2] = static_cast<std::uint8_t>(sum >> 8);
    head[3] = static_cast<std::uint8_t>(sum & 0xff);
    return true;
}

}  // namespace

bool canOpenEchoSocket() {
    int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    }
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

IcmpResponder::IcmpResponder(IcmpResponderOptions options) : options_(options) {
    socket_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (socket_ < 0) {
        throw std::runtime_error(std::string("raw ICMP socket: ") + std::strerror(errno));
    }
    // A set bit in this filter drops that ICMP type, so the inverted mask lets only echo requests
    // through and the replies seen on loopback do not wake the thread. replyTo checks the type
    // again itself.
    icmp_filter filter{~(1u << ICMP_ECHO)};
    ::setsockopt(socket_, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    // Started last, because run() uses both descriptors at once.
    thread_ = std::thread([this] { run(); });
}

// The write makes stop_ readable and so wakes poll even from an endless wait. The descriptors are
// closed only after the join, since run() uses them until it returns. Replies still waiting are
// dropped.
IcmpResponder::~IcmpResponder() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(stop_, &one, sizeof one);
    thread_.join();
    ::close(stop_);
    ::close(socket_);
}

void IcmpResponder::run() {
    std::mt19937_64 random(std::random_device{}());
    std::uniform_int_distribution<long long> jitter(0, options_.jitter.count());
    std::vector<PendingReply> pending;
    std::vector<PendingReply> held;
    std::vector<std::uint8_t> buffer(65536);
    Clock::time_point firstHeld{};

    // Queues the held replies newest first with one common due time. The send loop prefers only a
    // strictly earlier reply, so equal times leave in queue order: requests 1, 2, 3 are answered
    // 3, 2, 1.
    auto release = [&] {
        const auto now = Clock::now();
        for (auto it = held.rbegin(); it != held.rend(); ++it) {
            it->due = now;
            pending.push_back(std::move(*it));
        }
        held.clear();
    };

    for (;;) {
        auto now = Clock::now();
        std::optional<Clock::time_point> next;
        if (!pending.empty()) {
            next = pending.front().due;
            for (const auto& p : pending) {
                next = std::min(*next, p.due);
            }
        }
        if (!held.empty()) {
            auto flush = firstHeld + options_.reverseHold;
            next = next ? std::min(*next, flush) : flush;
        }
        // With nothing queued, poll waits without limit for a request or the stop signal.
        int waitMs = -1;
        if (next) {
            auto left = std::chrono::duration_cast<std::chrono::microseconds>(*next - now);
            // Rounded up to whole milliseconds: 1 microsecond left gives 1, where rounding down
            // would give 0 and make the loop spin until the reply is due.
            waitMs = left.count() <= 0 ? 0 : static_cast<int>((left.count() + 999) / 1000);
        }
        pollfd fds[2] = {{socket_, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (::poll(fds, 2, waitMs) < 0 && errno != EINTR) {
            return;
        }
        // Looked at before the socket, so a steady flow of requests cannot delay the end. After
        // EINTR revents is still the zero set above, and the round goes on to send what is due.
        if (fds[1].revents != 0) {
            return;
        }
        if (fds[0].revents & POLLIN) {
            sockaddr_in from{};
            socklen_t fromSize = sizeof from;
            // Does not block even if poll's report no longer holds; a blocking read here would
            // leave stop_ unwatched.
            ssize_t n = ::recvfrom(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &fromSize);
            PendingReply reply;
            if (n > 0 && replyTo(buffer.data(), static_cast<std::size_t>(n), reply.packet)) {
                // Counted before the mode is chosen, so a silent responder still reports what it
                // saw.
                ++requests_;
                reply.to = from;
                if (options_.silent) {
                    // Seen, never answered.
                } else if (options_.reverseBatch > 1) {
                    if (held.empty()) {
                        firstHeld = Clock::now();
                    }
                    held.push_back(std::move(reply));
                    if (held.size() >= options_.reverseBatch) {
                        release();
                    }
                } else {
                    reply.due =
                        Clock::now() + options_.delay + std::chrono::microseconds(jitter(random));
                    pending.push_back(std::move(reply));
                }
            }
        }
        if (!held.empty() && Clock::now() >= firstHeld + options_.reverseHold) {
            release();
        }
        // Due replies go out earliest first; those released together keep their order.
        now = Clock::now();
        // Sends one reply per pass and searches afresh, as erase invalidates the iterators. `now`
        // was read after release(), so a batch released in this round goes out in it too.
        for (;;) {
            auto due = pending.end();
            for (auto it = pending.begin(); it != pending.end(); ++it) {
                if (it->due <= now && (due == pending.end() || it->due < due->due)) {
                    due = it;
                }
            }
            if (due == pending.end()) {
                break;
            }
            if (::sendto(socket_, due->packet.data(), due->packet.size(), 0,
                         reinterpret_cast<const sockaddr*>(&due->to), sizeof due->to) > 0) {
                // A reply that could not be sent is not counted, and it is dropped below without
                // another try.
                ++replies_;
            }
            pending.erase(due);
        }
    }
}

}  // namespace testsupport

#include "platform/posix/echo_batches.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace morva::platform {

void sendEchoes(int fd, std::span<const OutgoingEcho> echoes, std::vector<SentEcho>& outcomes) {
    while (!echoes.empty()) {
        std::array<mmsghdr, echoBatch> messages{};
        std::array<iovec, echoBatch> parts{};
        const std::size_t count = std::min(echoes.size(), echoBatch);
        for (std::size_t i = 0; i < count; ++i) {
            // sendmmsg does not write through these; the casts only meet its signature.
            parts[i] =
                iovec{const_cast<std::uint8_t*>(echoes[i].packet.data()), echoes[i].packet.size()};
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_name = const_cast<sockaddr*>(echoes[i].target.data());
            messages[i].msg_hdr.msg_namelen = static_cast<socklen_t>(echoes[i].target.size());
        }
        const int n = ::sendmmsg(fd, messages.data(), static_cast<unsigned>(count), MSG_DONTWAIT);
        // Those before the first that failed went out; that one did not, and the next round
        // starts behind it.
        const std::size_t sent = n < 0 ? 0 : static_cast<std::size_t>(n);
        for (std::size_t i = 0; i < sent; ++i) {
            outcomes.push_back(SentEcho{echoes[i].ticket, true});
        }
        std::size_t done = sent;
        if (sent < count) {
            outcomes.push_back(SentEcho{echoes[sent].ticket, false});
            ++done;
        }
        echoes = echoes.subspan(done);
    }
}

namespace {
constexpr int maxErrorsInARow = 16;
}  // namespace

void receiveReplies(int fd, ReplyForm form, ReplyBuffers& buffers,
                    std::vector<ReceivedReply>& replies) {
    for (int errors = 0; errors < maxErrorsInARow;) {
        std::array<mmsghdr, echoBatch> messages{};
        std::array<iovec, echoBatch> parts{};
        for (std::size_t i = 0; i < echoBatch; ++i) {
            parts[i] = iovec{buffers[i].data(), buffers[i].size()};
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int n = ::recvmmsg(fd, messages.data(), echoBatch, MSG_DONTWAIT, nullptr);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return;
            }
            ++errors;
            continue;
        }
        errors = 0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
            const std::size_t size = std::min<std::size_t>(messages[i].msg_len, replyBufferSize);
            if (auto reply = readEchoReply(buffers[i].data(), size, form.v6, form.withIpHeader)) {
                ReceivedReply& kept = replies.emplace_back();
                kept.identifier = reply->identifier;
                kept.sequence = reply->sequence;
                std::copy_n(reply->token, echoTokenSize, kept.token.begin());
            }
        }
        if (static_cast<std::size_t>(n) < echoBatch) {
            return;  // fewer than asked for: nothing more was there
        }
    }
}

void EchoSendThread::hand(int socket, ReplyForm form, std::vector<OutgoingEcho> echoes) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) {
            stopping_ = false;
            thread_ = std::thread([this] { run(); });
        }
        queued_.push_back(Batch{socket, form, std::move(echoes)});
        wake = !busy_;
    }
    if (wake) {
        work_.notify_one();
    }
}

bool EchoSendThread::active() {
    std::lock_guard lock(mutex_);
    return busy_ || !queued_.empty();
}

void EchoSendThread::stop() {
    std::thread ending;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queued_.clear();
        ending = std::move(thread_);
    }
    work_.notify_one();
    if (ending.joinable()) {
        ending.join();
    }
}

void EchoSendThread::run() {
    std::vector<Batch> batches;
    std::vector<SentEcho> outcomes;
    std::vector<ReceivedReply> replies;
    auto buffers = std::make_unique<ReplyBuffers>();
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            busy_ = false;
            work_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
            if (stopping_) {
                return;
            }
            busy_ = true;
            batches.swap(queued_);
        }
        outcomes.clear();
        replies.clear();
        for (const Batch& batch : batches) {
            sendEchoes(batch.socket, batch.echoes, outcomes);
        }
        // Near replies are back already: read them here too, off the io_context's thread.
        if (!batches.empty()) {
            receiveReplies(batches.back().socket, batches.back().form, *buffers, replies);
        }
        batches.clear();
        report_(std::move(outcomes), std::move(replies));
        outcomes = {};
        replies = {};
    }
}

}  // namespace morva::platform

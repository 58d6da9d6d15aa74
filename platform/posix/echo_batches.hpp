#pragma once
// Inside the POSIX echo client: echo requests go out in batches, one sendmmsg for up to
// echoBatch of them, and replies come in the same way, one recvmmsg for many; either at once
// on the caller's thread or on a thread of their own. On a near terminal the kernel makes and
// delivers each reply within the send, on the sender's time: a burst of echoes (one per
// waiting frame) sent from that thread leaves the io_context free for the next messages.

#include "platform/echo_packet.hpp"

#include <boost/asio/ip/icmp.hpp>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace morva::platform {

inline constexpr std::size_t echoBatch = 32;
// Big enough for the longest IPv4 header and our echo; the rest of a longer reply (somebody
// else's) is cut off by the kernel, which is all it needs.
inline constexpr std::size_t replyBufferSize = 512;

struct OutgoingEcho {
    std::array<std::uint8_t, echoRequestSize> packet{};
    boost::asio::ip::icmp::endpoint target;
    // Tells the client which of its echoes this is.
    std::uint64_t ticket = 0;
};

struct SentEcho {
    std::uint64_t ticket = 0;
    bool sent = false;
};

// Sends each echo in order, appending how each went: one outcome per echo, in their order.
// One that fails does not keep those behind it from being tried.
void sendEchoes(int fd, std::span<const OutgoingEcho> echoes, std::vector<SentEcho>& outcomes);

// An echo reply as read, kept beyond its receive buffer.
struct ReceivedReply {
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
    std::array<std::uint8_t, echoTokenSize> token{};

    EchoReplyFields fields() const { return EchoReplyFields{identifier, sequence, token.data()}; }
};

// How the socket's datagrams read: an IPv4 raw socket hands over the IP header too.
struct ReplyForm {
    bool v6 = false;
    bool withIpHeader = false;
};

using ReplyBuffers = std::array<std::array<std::uint8_t, replyBufferSize>, echoBatch>;

// Reads what the socket holds now, appending the echo replies among it (anything else is
// dropped). Ends when the socket has no more, or after a run of errors that makes no progress
// (an ICMP error queued on a datagram socket is read once, and is no reply).
void receiveReplies(int fd, ReplyForm form, ReplyBuffers& buffers,
                    std::vector<ReceivedReply>& replies);

class EchoSendThread {
  public:
    // Called on the sending thread after each batch, with how each echo went and the replies
    // that were back by then.
    using Report = std::function<void(std::vector<SentEcho>, std::vector<ReceivedReply>)>;

    explicit EchoSendThread(Report report) : report_(std::move(report)) {}
    ~EchoSendThread() { stop(); }
    EchoSendThread(const EchoSendThread&) = delete;
    EchoSendThread& operator=(const EchoSendThread&) = delete;

    // Queues the echoes for the thread, which is started on first use. The socket must stay
    // open until stop() has returned.
    void hand(int socket, ReplyForm form, std::vector<OutgoingEcho> echoes);
    // Sending, or has echoes queued.
    bool active();
    // Waits for the batch at work, drops the rest unsent and ends the thread; the next hand
    // starts it again.
    void stop();

  private:
    struct Batch {
        int socket;
        ReplyForm form;
        std::vector<OutgoingEcho> echoes;
    };
    void run();

    Report report_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::vector<Batch> queued_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace morva::platform

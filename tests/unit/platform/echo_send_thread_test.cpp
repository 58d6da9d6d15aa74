// The hand-over to the echo client's sending thread: the echoes handed over go out on that
// thread, in one report per batch, in their order, with the replies that were back by then.

#include "platform/echo_packet.hpp"
#include "platform/posix/echo_batches.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace platform = morva::platform;

TEST(EchoSendThread, SendsHandedEchoesOnItsOwnThreadAndReportsEach) {
    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        GTEST_SKIP() << "needs a raw ICMP socket (root or CAP_NET_RAW)";
    }
    std::mutex m;
    std::condition_variable reported;
    std::vector<std::thread::id> threads;
    std::vector<platform::SentEcho> sent;
    std::size_t replies = 0;
    platform::EchoIds ids;
    const std::uint16_t ours = ids.identifier();
    platform::EchoSendThread sender(
        [&](std::vector<platform::SentEcho> outcomes, std::vector<platform::ReceivedReply> read) {
            std::lock_guard lock(m);
            threads.push_back(std::this_thread::get_id());
            sent.insert(sent.end(), outcomes.begin(), outcomes.end());
            // A raw socket reads every echo reply of the machine (other tests' too): ours
            // carry our identifier.
            for (const auto& reply : read) {
                replies += reply.identifier == ours ? 1 : 0;
            }
            reported.notify_all();
        });
    std::vector<platform::OutgoingEcho> echoes(5);
    for (std::size_t i = 0; i < echoes.size(); ++i) {
        echoes[i].packet = platform::echoRequest(ids.next(), false);
        echoes[i].target = {boost::asio::ip::make_address("127.0.0.1"), 0};
        echoes[i].ticket = i + 1;
    }
    sender.hand(fd, platform::ReplyForm{false, true}, echoes);
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(reported.wait_for(lock, 5s, [&] { return sent.size() == echoes.size(); }));
    }
    sender.stop();
    EXPECT_FALSE(sender.active());
    ::close(fd);
    for (const auto& id : threads) {
        EXPECT_NE(id, std::this_thread::get_id()) << "sent on the thread of its own";
    }
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].ticket, i + 1) << "in the order handed over";
        EXPECT_TRUE(sent[i].sent);
    }
    // The loopback's replies (and our own requests, which a raw socket also reads) come back
    // within the send; only echo replies to these echoes are counted.
    EXPECT_LE(replies, echoes.size());
}

}  // namespace

#pragma once
// A user-space answerer of IPv4 echo requests for tests (root, inside a private network where
// the kernel answers none: enterPrivateNetworkWithoutKernelEcho). It answers each request
// after a delay plus a random jitter, holds requests to answer them last first, or answers
// nothing. POSIX only.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

namespace testsupport {

struct IcmpResponderOptions {
    std::chrono::microseconds delay{0};
    // Each reply waits a further uniform random 0..jitter, so replies may overtake each other.
    std::chrono::microseconds jitter{0};
    // Above 1: requests are held until this many have come (or reverseHold has passed since
    // the first), then answered in the reverse order of their arrival.
    std::size_t reverseBatch = 0;
    std::chrono::milliseconds reverseHold{200};
    bool silent = false;
};

// Whether this process may send an echo at all: a raw ICMP socket (root or CAP_NET_RAW) or an
// unprivileged datagram socket admitted by net.ipv4.ping_group_range.
bool canOpenEchoSocket();

class IcmpResponder {
  public:
    // Throws std::runtime_error when its raw socket cannot be opened.
    explicit IcmpResponder(IcmpResponderOptions options);
    ~IcmpResponder();
    IcmpResponder(const IcmpResponder&) = delete;
    IcmpResponder& operator=(const IcmpResponder&) = delete;

    std::size_t requestsSeen() const { return requests_; }
    std::size_t repliesSent() const { return replies_; }

  private:
    void run();

    IcmpResponderOptions options_;
    int socket_ = -1;
    int stop_ = -1;
    std::atomic<std::size_t> requests_{0};
    std::atomic<std::size_t> replies_{0};
    std::thread thread_;
};

}  // namespace testsupport

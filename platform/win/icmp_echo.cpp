// ICMP echo through the ICMP helper API, which needs no administrator rights (a raw socket
// would). The helper's call blocks for up to its time-out, so it runs on a thread of its own
// and hands its outcome back to the io_context. (Its asynchronous form, with an event,
// corrupts memory under Wine 8.)

#include "platform/icmp_target.hpp"

// Order matters: winsock2 before windows, iphlpapi before icmpapi.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <icmpapi.h>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/icmp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

namespace asio = boost::asio;
using asio::ip::icmp;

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

struct EchoOutcome {
    bool sent = false;
    bool answered = false;
};

class IcmpHandle {
  public:
    explicit IcmpHandle(bool v6) : handle_(v6 ? ::Icmp6CreateFile() : ::IcmpCreateFile()) {}
    ~IcmpHandle() {
        if (valid()) {
            ::IcmpCloseHandle(handle_);
        }
    }
    IcmpHandle(const IcmpHandle&) = delete;
    IcmpHandle& operator=(const IcmpHandle&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

// One request, waiting up to `ms` for the reply; the helper matches the reply to the request.
EchoOutcome blockingEcho(const icmp::endpoint& to, DWORD ms) {
    EchoOutcome outcome;
    const bool v6 = to.address().is_v6();
    IcmpHandle icmp(v6);
    if (!icmp.valid()) {
        return outcome;
    }
    // Room for the reply, our payload echoed and ICMP error data; 8-byte aligned.
    std::vector<std::uint64_t> reply(128);
    const DWORD replySize = static_cast<DWORD>(reply.size() * sizeof reply[0]);
    char* data = const_cast<char*>(payload);
    DWORD replies = 0;
    if (v6) {
        sockaddr_in6 source{};
        source.sin6_family = AF_INET6;
        sockaddr_in6 target{};
        std::memcpy(&target, to.data(), sizeof target);
        replies = ::Icmp6SendEcho2(icmp.get(), nullptr, nullptr, nullptr, &source, &target, data,
                                   payloadSize, nullptr, reply.data(), replySize, ms);
    } else {
        IPAddr target = 0;
        const auto bytes = to.address().to_v4().to_bytes();
        std::memcpy(&target, bytes.data(), sizeof target);
        replies = ::IcmpSendEcho2(icmp.get(), nullptr, nullptr, nullptr, target, data, payloadSize,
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
    return outcome;
}

// blockingEcho on a thread of its own; the completion comes back through the handler's
// executor, and the io_context counts the request as work until then.
template <class Token>
auto asyncEcho(asio::any_io_executor executor, icmp::endpoint to, DWORD ms, Token&& token) {
    return asio::async_initiate<Token, void(EchoOutcome)>(
        [](auto handler, asio::any_io_executor ex, icmp::endpoint target, DWORD timeoutMs) {
            using Handler = decltype(handler);
            struct Job {
                Handler handler;
                asio::executor_work_guard<asio::any_io_executor> work;
                void complete(EchoOutcome outcome) {
                    auto handlerEx = asio::get_associated_executor(handler, work.get_executor());
                    asio::post(handlerEx, [h = std::move(handler), outcome]() mutable {
                        std::move(h)(outcome);
                    });
                }
            };
            auto job = std::make_shared<Job>(Job{std::move(handler), asio::make_work_guard(ex)});
            try {
                std::thread([job, target, timeoutMs] {
                    job->complete(blockingEcho(target, timeoutMs));
                }).detach();
            } catch (const std::system_error&) {
                // No thread, no echo: the caller counts that as no answer.
                job->complete(EchoOutcome{});
            }
        },
        token, std::move(executor), std::move(to), ms);
}

}  // namespace

asio::awaitable<EchoResult> echoToTarget(icmp::endpoint target, std::chrono::milliseconds timeout) {
    auto executor = co_await asio::this_coro::executor;
    EchoResult result;
    const DWORD ms = static_cast<DWORD>(timeout.count() > 0 ? timeout.count() : 1);
    EchoOutcome outcome = co_await asyncEcho(executor, target, ms, asio::use_awaitable);
    result.sent = outcome.sent;
    result.answered = outcome.answered;
    co_return result;
}

}  // namespace platform

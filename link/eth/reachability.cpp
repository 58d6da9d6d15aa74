#include "link/eth/reachability.hpp"

#include "util/net.hpp"

#include <boost/asio/post.hpp>
#include <vector>

namespace morva::link::eth {

namespace {
// A burst this large goes out at once (the system's batch of one system call).
constexpr std::size_t fullBurst = 32;
// Turns of the io_context a burst's send may be put back while the burst grows; a lone echo
// waits for two.
constexpr int maxSendRounds = 16;
}  // namespace

// Shared with the posted sends, which may run after the link is gone.
struct PlatformReachability::Burst : std::enable_shared_from_this<Burst> {
    explicit Burst(asio::any_io_executor ex) : executor(ex), client(ex) {}

    asio::any_io_executor executor;
    platform::EchoClient client;
    // The echoes of the requests waiting for the burst to go out, in their order.
    std::vector<std::shared_ptr<platform::EchoClient::Echo>> unsent;
    std::vector<std::shared_ptr<platform::EchoClient::Echo>> sending;
    bool sendPosted = false;
    int sendRounds = 0;
    std::size_t sizeAtPost = 0;

    // The send is put back behind the handlers already waiting to run (the rest of the
    // messages the ECR sent together) while they keep adding to the burst, a few rounds at
    // most.
    void add(std::shared_ptr<platform::EchoClient::Echo> echo) {
        unsent.push_back(std::move(echo));
        if (!sendPosted) {
            sendPosted = true;
            sendRounds = 0;
            sizeAtPost = unsent.size();
            postSend();
        }
    }

    void postSend() {
        asio::post(executor, [self = shared_from_this()] { self->sendAtBurstEnd(); });
    }

    void sendAtBurstEnd() {
        const bool growing = sendRounds == 0 || unsent.size() > sizeAtPost;
        if (growing && unsent.size() < fullBurst && sendRounds < maxSendRounds) {
            ++sendRounds;
            sizeAtPost = unsent.size();
            postSend();
            return;
        }
        sendPosted = false;
        sendNow();
    }

    // A request whose echo is answered at once resumes inside the send; the burst it was in
    // is taken out first.
    void sendNow() {
        sending.swap(unsent);
        client.send(sending);
        sending.clear();
    }
};

PlatformReachability::PlatformReachability(asio::any_io_executor executor)
    : burst_(std::make_shared<Burst>(executor)) {}

PlatformReachability::~PlatformReachability() {
    close();
}

void PlatformReachability::setHost(std::string host) {
    burst_->client.setHost(std::move(host));
}

boost::system::error_code PlatformReachability::open() {
    return burst_->client.open();
}

asio::awaitable<platform::EchoResult> PlatformReachability::echo(
    std::chrono::milliseconds timeout) {
    std::shared_ptr<Burst> burst = burst_;
    platform::EchoClient::Prepared prepared = co_await burst->client.prepare(timeout);
    if (!prepared.echo) {
        co_return prepared.failure;
    }
    burst->add(prepared.echo);
    co_return co_await burst->client.wait(std::move(prepared.echo));
}

void PlatformReachability::close() {
    // Echoes not sent yet end with the socket, unsent.
    burst_->client.close();
    burst_->sendNow();
}

std::string echoSocketCauseLine(const boost::system::error_code& socketError) {
    return "ICMP echo socket cannot be opened (" + socketError.message() +
           "): the terminal's reachability cannot be tested, so every request is dropped as "
           "\"disconnection\". Run the bridge with CAP_NET_RAW (setcap cap_net_raw+ep on the "
           "program, or AmbientCapabilities=CAP_NET_RAW in its systemd unit), or admit its group "
           "in net.ipv4.ping_group_range.";
}

}  // namespace morva::link::eth

#pragma once
// What a running bridge knows about itself, for the status listener: the terminal link's
// state, counters that the link, request processing and the front move as things happen,
// and two latency histograms. Everything runs on the one io_context thread, so plain
// fields suffice; nothing on the ECR or terminal road waits for a reader of this.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morva::status {

using Clock = std::chrono::system_clock;

enum class LinkState {
    detecting,     // until identification is done
    up,            // the link reader has its connection, or the serial port is open
    reconnecting,  // the Ethernet reconnection is under way
    down,          // the serial port is being reopened, or the link has no reader
};

// A cumulative histogram with fixed bounds in seconds, as Prometheus reads it.
class Histogram {
  public:
    static constexpr std::array<double, 12> bounds = {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005,
                                                      0.01,   0.025,   0.05,   0.1,   0.5,    2.0};

    void observe(std::chrono::nanoseconds elapsed) {
        const double seconds = std::chrono::duration<double>(elapsed).count();
        for (std::size_t i = 0; i < bounds.size(); ++i) {
            if (seconds <= bounds[i]) {
                ++buckets_[i];
            }
        }
        ++count_;
        sum_ += seconds;
    }
    // Observations at or below bounds[i].
    std::uint64_t bucket(std::size_t i) const { return buckets_[i]; }
    std::uint64_t count() const { return count_; }
    double sum() const { return sum_; }

  private:
    std::array<std::uint64_t, bounds.size()> buckets_{};
    std::uint64_t count_ = 0;
    double sum_ = 0;
};

struct LinkStatus {
    LinkState state = LinkState::detecting;
    Clock::time_point since = Clock::now();
    // The device address ("ip:port") or the COM port name.
    std::string address;
    // From identification.
    std::string vendor;
    std::string model;

    void enter(LinkState next) {
        if (next != state) {
            state = next;
            since = Clock::now();
        }
    }
};

// "/echo" upgrades refused before a session, by reason.
struct UpgradesRefused {
    std::uint64_t origin = 0;      // an Origin neither the bridge's own nor allowed
    std::uint64_t host = 0;        // a browser's Host name not the bridge's (DNS rebinding)
    std::uint64_t keyMissing = 0;  // a key is required and none was presented
    std::uint64_t keyWrong = 0;
    std::uint64_t rateLimited = 0;  // an address that kept presenting wrong keys
    std::uint64_t queueFull = 0;    // enough upgrades already waited for the session
};

struct Counters {
    std::uint64_t framesWritten = 0;
    std::uint64_t writeFailures = 0;
    std::uint64_t refusedBusy = 0;
    std::uint64_t refusedNotAdmitted = 0;
    std::uint64_t messagesForwarded = 0;
    std::uint64_t reconnects = 0;
    std::uint64_t linkLosses = 0;
    std::uint64_t sessionsServed = 0;
    // Terminal messages longer than the framer's bound, dropped unread.
    std::uint64_t oversizedDropped = 0;
    UpgradesRefused upgradesRefused;
};

// The certificate the ECR port answers TLS with.
struct CertificateStatus {
    std::string subject;
    std::vector<std::string> names;  // subject alternative names, DNS and IP
    Clock::time_point notAfter;
};

// Terminal messages kept for the next ECR session (-hold-answers).
struct HeldCounters {
    std::uint64_t seconds = 0;  // the age limit; 0 while nothing is kept (the option is off)
    std::uint64_t now = 0;      // kept at this moment
    std::uint64_t deliveredLate = 0;
    std::uint64_t droppedByAge = 0;
    std::uint64_t droppedByBounds = 0;
};

struct BridgeStatus {
    std::string program;  // "morva-json-eth" or "morva-json-usb"
    Clock::time_point started = Clock::now();
    LinkStatus link;
    Counters counters;
    HeldCounters held;
    // Only error texts of the link and write paths: never a decoding failure, which could
    // quote a request.
    std::string lastError;
    Clock::time_point lastErrorAt{};
    // Whether "/echo" needs the access key (-key-file); never the key itself.
    bool keyRequired = false;
    // While no ICMP echo socket can be opened (the Ethernet link's reachability test): the
    // system's text; every request is then dropped.
    std::string echoSocketError;
    bool sessionOpen = false;
    Clock::time_point sessionSince{};
    // Only while the ECR port answers TLS (-tls-cert): the pair in use now.
    std::optional<CertificateStatus> certificate;
    Histogram echoRoundTrip;
    Histogram writeTime;

    void linkError(std::string text) {
        lastError = std::move(text);
        lastErrorAt = Clock::now();
    }
};

}  // namespace morva::status

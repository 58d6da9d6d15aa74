// usb_latency: how long an ECR request takes to reach the serial line as a frame, and the
// terminal's answer to come back to the ECR, through morva-json-usb over a pseudo-terminal.
//
//   usb_latency [count]      (1000 messages unless told; port 3000 must be free)
//
// The terminal answers each frame at once, so the figures are the bridge's own: the
// WebSocket read, processing and the serial write one way; the serial read (which waits for
// 1 ms of silence after the last byte, as a Windows port does) and the forwarder the other.

#include "tests/support/process.hpp"
#include "tests/support/pty_pair.hpp"
#include "tests/support/ws_client.hpp"

#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace std::string_literals;

// The s suffix keeps the closing zero byte in the string; converted from a plain literal, the text
// would stop before it.
const std::string probeAnswer =
    "{\"method\":\"PingDevice\",\"step\":0,\"params\":{\"code\":\"00\",\"responseCode\":"
    "\"0000\"},\"error\":false,\"errorDescription\":\"\"}\0"s;
const std::string identifyAnswer =
    "{\"method\":\"ServiceMessage\",\"step\":0,\"params\":{\"msgType\":\"identify\","
    "\"result\":\"true\",\"vendor\":\"Bench\",\"model\":\"B1\"},\"error\":false,"
    "\"errorDescription\":\"\"}\0"s;
// Has no zero byte, unlike the answers: it goes out as a WebSocket text message, which carries its
// own length.
const std::string request =
    "{\"method\":\"Purchase\",\"step\":0,\"params\":{\"amount\":\"100\",\"merchantId\":\"1\"}}";
const std::string answer =
    "{\"method\":\"Purchase\",\"step\":0,\"params\":{\"responseCode\":\"0000\"},\"error\":false,"
    "\"errorDescription\":\"\"}\0"s;

// Answers every frame at once and notes when each Purchase frame was complete on the line.
class Responder {
  public:
    // The thread starts here, so thread_ has to stay the last member: run() uses the flag, the
    // mutex and the list, which must be constructed first.
    explicit Responder(serialtest::PtyPair& pty) : pty_(pty), thread_([this] { run(); }) {}
    // run() looks at the flag at least every 20 ms while the line is quiet, so the join is short.
    ~Responder() {
        stop_ = true;
        thread_.join();
    }
    // Returns a copy taken under the lock, as the thread may still be adding to the list.
    std::vector<Clock::time_point> frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }

  private:
    // Collects bytes in `pending` and cuts them at each zero byte, since one read may bring part
    // of a frame or several frames.
    void run() {
        std::string pending;
        while (!stop_) {
            pollfd p{pty_.master(), POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) {
                continue;
            }
            char buf[4096];
            ssize_t n = ::read(pty_.master(), buf, sizeof buf);
            // The pause prevents a busy loop when poll reports the line ready but the read fails
            // at once.
            if (n <= 0) {
                ::usleep(1000);
                continue;
            }
            // Taken straight after the read, so the parsing and answering below are not charged to
            // the bridge. Frames completed by the same read share this time.
            const auto now = Clock::now();
            pending.append(buf, static_cast<std::size_t>(n));
            for (auto zero = pending.find('\0'); zero != std::string::npos;
                 zero = pending.find('\0')) {
                std::string document = pending.substr(0, zero);
                pending.erase(0, zero + 1);
                if (document.empty()) {
                    continue;
                }
                // Whatever is neither of the two start-up frames counts as a request, so another
                // kind of frame on the line would upset the count that main() checks.
                if (document.find("PingDevice") != std::string::npos) {
                    pty_.write(probeAnswer);
                } else if (document.find("identify") != std::string::npos) {
                    pty_.write(identifyAnswer);
                } else {
                    {
                        std::lock_guard lock(mutex_);
                        // Recorded before the answer is written, so once the ECR has its last
                        // answer the list already holds every answered frame.
                        frames_.push_back(now);
                    }
                    pty_.write(answer);
                }
            }
        }
    }

    serialtest::PtyPair& pty_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Clock::time_point> frames_;
    std::thread thread_;
};

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// Takes its own copy to sort, and needs at least one value. The index is rounded down: with 1000
// values, p99 is 0.99 * 999 = 989.01, so v[989].
void printFigures(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[static_cast<std::size_t>(q * (v.size() - 1))]; };
    std::printf("%-26s median %8.1f us   p90 %8.1f us   p99 %8.1f us   max %8.1f us\n", what,
                at(0.5), at(0.9), at(0.99), v.back());
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, so that ends in the usage message as well.
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (count <= 0) {
        std::fprintf(stderr, "usage: usb_latency [count]\n");
        return 2;
    }
    serialtest::ComDir com;
    serialtest::PtyPair pty;
    com.link("COM5", pty.slavePath());
    // Answering begins before the bridge is started, so its first probe finds a terminal. Being
    // declared in this order, the bridge is destroyed first, then the responder, then the pty it
    // reads from.
    Responder responder(pty);

    testsupport::ProcessOptions options;
    options.program = MORVA_JSON_USB;
    options.args = {"-p", "5"};
    options.env = {{"MORVA_COM_DIR", com.path()}};
    options.workingDir = com.path();
    testsupport::Process bridge(options);
    if (!bridge.waitForLine(testsupport::Stream::err, "Socket waiting connection", 20s)) {
        std::fprintf(stderr, "the bridge did not start:\n%s", bridge.err().c_str());
        return 1;
    }
    testsupport::WsClient ecr;
    boost::system::error_code ec = testsupport::connectWithRetries(ecr, 3000);
    if (ec) {
        std::fprintf(stderr, "cannot connect to port 3000: %s\n", ec.message().c_str());
        return 1;
    }

    std::vector<Clock::time_point> sent;
    std::vector<Clock::time_point> received;
    // Reserved up front so that growing the vectors does not fall inside a timed stretch.
    sent.reserve(count);
    received.reserve(count);
    // The next request waits for the previous answer, so no queueing enters the figures and index
    // i means the same message in all three lists.
    for (int i = 0; i < count; ++i) {
        sent.push_back(Clock::now());
        if ((ec = ecr.sendText(request))) {
            std::fprintf(stderr, "send %d: %s\n", i, ec.message().c_str());
            return 1;
        }
        auto message = ecr.receive(5000ms);
        if (message.ec) {
            std::fprintf(stderr, "answer %d: %s\n%s", i, message.ec.message().c_str(),
                         bridge.err().c_str());
            return 1;
        }
        received.push_back(Clock::now());
    }
    const auto frames = responder.frames();
    // The lists are paired by index, so one lost or extra frame would shift every pair after it;
    // no figures are printed then.
    if (frames.size() != static_cast<std::size_t>(count)) {
        std::fprintf(stderr, "%zu frames on the line for %d messages\n", frames.size(), count);
        return 1;
    }
    std::vector<double> toLine;
    std::vector<double> back;
    std::vector<double> roundTrip;
    // The times come from one steady clock in one process, so they can be subtracted across
    // threads. Sent at 0, on the line at 300 us and received at 1700 us gives 300, 1400 and 1700.
    for (int i = 0; i < count; ++i) {
        toLine.push_back(micros(frames[i] - sent[i]));
        back.push_back(micros(received[i] - frames[i]));
        roundTrip.push_back(micros(received[i] - sent[i]));
    }
    std::printf("morva-json-usb over a pseudo-terminal, %d messages, one at a time\n", count);
    printFigures("ECR -> serial line", toLine);
    printFigures("serial line -> ECR", back);
    printFigures("round trip", roundTrip);
    return 0;
}

// Median latency of morva-json-eth on loopback, both ways: from an ECR WebSocket message to
// its frame at the terminal, and from a terminal message to the ECR.
//
//   eth_latency [count]     (default 1000)
//
// Each write to the terminal includes the bridge's ICMP reachability test, as in production;
// without the right to open an ICMP socket every write is refused and the first figure fails.

#include "tests/e2e/eth/fake_terminal.hpp"
#include "tests/support/free_port.hpp"
#include "tests/support/process.hpp"
#include "tests/support/ws_client.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testsupport::Stream;

// Sorts its own copy, so the caller's samples keep their order. An odd count gives the middle
// value, an even one the average of the two middle values: of 4 samples, those at indexes 1 and 2.
// There must be at least one sample, which main's minimum count of 1 ensures.
double medianMicros(std::vector<Clock::duration> samples) {
    std::sort(samples.begin(), samples.end());
    auto mid = samples.size() / 2;
    auto median = samples.size() % 2 ? samples[mid] : (samples[mid - 1] + samples[mid]) / 2;
    return std::chrono::duration<double, std::micro>(median).count();
}

// The index is cut down to a whole number, with no interpolation: for 1000 samples and p 0.9 it is
// 0.9 * 999 = 899.1, so samples[899]. Needs at least one sample too, or size() - 1 would wrap
// round.
double percentileMicros(std::vector<Clock::duration> samples, double p) {
    std::sort(samples.begin(), samples.end());
    auto at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1));
    return std::chrono::duration<double, std::micro>(samples[at]).count();
}

int fail(const char* what) {
    std::fprintf(stderr, "eth_latency: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, and max raises that to 1.
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;

    // Made before the bridge, because its port goes on the bridge's command line.
    ethe2e::FakeTerminal terminal;
    const std::string wsp = testsupport::freeTcpPortText();
    testsupport::ProcessOptions options;
    options.program = MORVA_ETH_BINARY;
    options.args = {"-ip", "127.0.0.1", "-port", terminal.portText(), "-wsp", wsp};
    testsupport::Process bridge(options);
    if (!bridge.waitForLine(Stream::err, "Listening Network...", 30s) ||
        !terminal.waitConnections(3, 10s)) {
        return fail("the bridge did not start");
    }
    // Counted from 0, so the third of the connections awaited above.
    const std::size_t link = 2;

    testsupport::WsClient ecr;
    if (testsupport::connectWithRetries(ecr, static_cast<std::uint16_t>(std::stoi(wsp)))) {
        return fail("the ECR could not connect");
    }

    const std::string request = R"({"method":"Purchase","step":0,"params":{"amount":"100"}})";
    // The frame carries three empty fields that the request leaves out, and the 1 is its closing
    // 0x00: 100 bytes in all.
    const std::size_t frameSize =
        std::string(R"({"method":"Purchase","step":0,"params":{"amount":"100","discount":"",)"
                    R"("facepay":"","merchantId":""}})")
            .size() +
        1;

    std::vector<Clock::duration> toTerminal;
    toTerminal.reserve(count);
    // Starts from what the link has already received, so that bytes from the start-up are not
    // taken for the first frame.
    std::size_t expected = terminal.received(link).size();
    for (int i = 0; i < count; ++i) {
        auto start = Clock::now();
        if (ecr.sendText(request)) {
            return fail("sending to the bridge failed");
        }
        // A running total: each request waits for its whole frame before the next is sent, so
        // there is one in flight at a time.
        expected += frameSize;
        if (!terminal.waitReceived(link, expected, 10s)) {
            return fail("a frame did not reach the terminal");
        }
        toTerminal.push_back(Clock::now() - start);
    }

    const std::string answer = R"({"method":"Purchase","step":0,"params":{"result":"ok"}})";
    std::vector<Clock::duration> toEcr;
    toEcr.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto start = Clock::now();
        // The 0x00 ends the message on the terminal's side only; the ECR has to receive the bare
        // text.
        terminal.send(link, answer + std::string(1, '\0'));
        auto m = ecr.receive(10s);
        if (m.ec || m.data != answer) {
            return fail("a terminal message did not reach the ECR");
        }
        toEcr.push_back(Clock::now() - start);
    }

    std::printf("ECR -> terminal: median %.1f us, p90 %.1f us over %d messages\n",
                medianMicros(toTerminal), percentileMicros(toTerminal, 0.9), count);
    std::printf("terminal -> ECR: median %.1f us, p90 %.1f us over %d messages\n",
                medianMicros(toEcr), percentileMicros(toEcr, 0.9), count);
    return 0;
}

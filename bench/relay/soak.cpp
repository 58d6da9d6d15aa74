/*
 * Sends one long run of messages each way through a single bridge process and reports what
 * arrived, how the bridge's memory moved and what CPU it used. Usage is read once before the
 * traffic and once after it; a sampler handed to each run adds memory readings in between. The
 * result is 1 if the bridge could not be started or a check failed, otherwise 0.
 */
#include "bench/relay/modes.hpp"
#include "bench/relay/peer_under_test.hpp"
#include "bench/relay/report.hpp"

#include <cstdio>
#include <mutex>

namespace relaybench {

namespace {

using namespace std::chrono_literals;

// Holds `what` as a bare pointer, so it must be given text that outlives the samples, such as a
// string literal.
struct Sample {
    const char* what;
    std::size_t whole;
    double seconds;
    long rssKb;
};

// Wraps the single result in a one-round Series to borrow its failure text, which is empty when
// nothing went wrong.
void printRun(const char* what, const RunResult& r) {
    auto failures = Series{{r}}.failureText();
    std::printf("%s: %zu of %zu whole, %s msg/s, latency p50 %s us p99 %s us; %s\n", what, r.whole,
                r.count, fixed(r.messagesPerSecond(), 0).c_str(),
                fixed(percentileMicros(r.latencies, 0.5), 1).c_str(),
                fixed(percentileMicros(r.latencies, 0.99), 1).c_str(),
                failures.empty() ? "none lost, reordered or damaged" : failures.c_str());
}

}  // namespace

int runSoak(const SoakOptions& options) {
    ClientThreads threads;
    std::unique_ptr<PeerUnderTest> bridge;
    try {
        bridge = std::make_unique<PeerUnderTest>(threads, bridgeKind(options.bridge),
                                                 options.bridge, options.dir / "bridge", 60s);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "relay_bench: %s\n", e.what());
        return 1;
    }
    const auto idle = bridge->usage();
    const auto start = Clock::now();
    // Appended to from both receiving threads.
    std::mutex samplesMutex;
    std::vector<Sample> samples;
    // The returned callback copies `what` but refers to everything else, so the samples, mutex and
    // start time must outlive both runs.
    auto sampler = [&](const char* what) {
        return [&, what](std::size_t whole) {
            if (whole % options.sampleEvery == 0) {
                // The clock is read under the lock, so the samples stand in time order whichever
                // direction they come from.
                std::lock_guard lock(samplesMutex);
                samples.push_back({what, whole,
                                   std::chrono::duration<double>(Clock::now() - start).count(),
                                   bridge->usage().rssKb});
            }
        };
    };
    std::printf(
        "soak: %zu requests and %zu terminal messages %s through one session of %s "
        "(pid %d), at most %zu in flight each way\n",
        options.messages, options.messages,
        options.inTurn ? "one direction after the other" : "at the same time",
        bridge->kind().name.c_str(), bridge->pid(), options.window);
    // Shows the pid before the long wait even when stdout is a buffered pipe.
    std::fflush(stdout);

    auto& link = bridge->link();
    const RunSpec requestsSpec{Direction::toTerminal, options.messages, options.window, 10s,
                               sampler("requests")};
    const RunSpec answersSpec{Direction::toEcr, options.messages, options.window, 10s,
                              sampler("terminal messages")};
    RunResult requests, answers;
    if (options.inTurn) {
        requests = link.run(requestsSpec);
        answers = link.run(answersSpec);
    } else {
        // Both runs are started before either is finished; that is what makes the two directions
        // overlap.
        auto requestsRun = link.startRun(requestsSpec);
        auto answersRun = link.startRun(answersSpec);
        requests = link.finishRun(Direction::toTerminal, requestsRun.get());
        answers = link.finishRun(Direction::toEcr, answersRun.get());
    }
    const auto end = bridge->usage();

    printRun("requests (ECR -> terminal)", requests);
    printRun("terminal messages (terminal -> ECR)", answers);
    // 47 is the 34 and 13 columns of the sample rows together, so all the kB figures line up.
    std::printf("bridge RSS\n  %s%ld kB\n", cell("idle", 47).c_str(), idle.rssKb);
    for (const auto& s : samples) {
        std::printf("  %s%s%ld kB\n",
                    cell("after " + std::to_string(s.whole / 1000) + "k " + s.what, 34).c_str(),
                    cell("at " + fixed(s.seconds, 1) + " s", 13).c_str(), s.rssKb);
    }
    std::printf("  %s%ld kB, peak (VmHWM) %ld kB\n", cell("at the end", 47).c_str(), end.rssKb,
                end.peakRssKb);
    // Subtracting the idle reading leaves start-up CPU out: 2 s over 200000 whole messages prints
    // as 10.0 us.
    std::printf("bridge CPU: %.1f s in all, %.1f us per message\n",
                end.cpuSeconds - idle.cpuSeconds,
                (end.cpuSeconds - idle.cpuSeconds) * 1e6 /
                    static_cast<double>(requests.whole + answers.whole));
    std::printf("output written: %s\n", outputSummary(bridge->dir()).c_str());
    // A stall, a stray or an extra terminal connection fails the soak even if every message
    // arrived whole.
    bool failed = requests.failures() || answers.failures() || requests.stalled ||
                  answers.stalled || link.stray() || bridge->extraTerminalConnections();
    std::printf("%s\n", failed ? "FAILURES: see above" : "no message lost, reordered or damaged");
    return failed ? 1 : 0;
}

}  // namespace relaybench

/*
 * Starts the chosen peers, takes them all through the same rounds and prints their figures side by
 * side. runComparative keeps every peer running for the whole comparison and files its results
 * under the name of its kind, where the print functions look them up. Results are kept per
 * direction and mode, one per round, so the same index in two series means the same round. The
 * exit status is settled before the tables are printed, so a run with failures still gives its
 * full report.
 */
#include "bench/relay/modes.hpp"
#include "bench/relay/peer_under_test.hpp"
#include "bench/relay/report.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

namespace relaybench {

namespace {

using namespace std::chrono_literals;

enum class Mode { sequential, pipelined };

// What is known of one peer. idleRssKb is read once both ends are connected and before any
// message; peakRssKb and processes are read after the last round.
struct PeerFigures {
    std::map<std::pair<Direction, Mode>, Series> series;
    long idleRssKb = 0;
    long peakRssKb = 0;
    int processes = 0;
};

const char* directionName(Direction d) {
    return d == Direction::toTerminal ? "ECR -> terminal" : "terminal -> ECR";
}

void printDirection(Direction d, const std::vector<std::unique_ptr<PeerUnderTest>>& peers,
                    std::map<std::string, PeerFigures>& figures, int rounds) {
    std::printf("\n%s, 106-byte messages, median of %d rounds\n", directionName(d), rounds);
    std::printf("%s%s%s%s%s%s%s%s%s\n", cell("", 26).c_str(), cell("p50 us", 9).c_str(),
                cell("p90 us", 9).c_str(), cell("p99 us", 9).c_str(), cell("msg/s", 10).c_str(),
                cell("CPU us/msg seq", 16).c_str(), cell("CPU us/msg pipe", 17).c_str(),
                cell("client pipe", 13).c_str(), "failures");
    const PeerFigures* reference = nullptr;
    // Tested with count first, because operator[] would add an empty entry. The pointer stays
    // valid while the loop below uses operator[], since std::map does not move its elements.
    if (figures.count("websockify")) {
        reference = &figures["websockify"];
    }
    for (const auto& p : peers) {
        auto& f = figures[p->kind().name];
        const auto& seq = f.series[{d, Mode::sequential}];
        const auto& pipe = f.series[{d, Mode::pipelined}];
        // The separator is added only when both modes have failures to tell of.
        std::string failures = seq.failureText() + (seq.failures() && pipe.failures() ? "; " : "") +
                               pipe.failureText();
        std::printf("%s%s%s%s%s%s%s%s%s\n", cell(p->kind().name, 26).c_str(),
                    cell(fixed(seq.medianPercentile(0.5), 1), 9).c_str(),
                    cell(fixed(seq.medianPercentile(0.9), 1), 9).c_str(),
                    cell(fixed(seq.medianPercentile(0.99), 1), 9).c_str(),
                    cell(fixed(pipe.medianRate(), 0), 10).c_str(),
                    cell(fixed(seq.cpuMicrosPerMessage(), 1), 16).c_str(),
                    cell(fixed(pipe.cpuMicrosPerMessage(), 1), 17).c_str(),
                    cell(fixed(pipe.clientCpuMicrosPerMessage(), 1), 13).c_str(),
                    failures.empty() ? "none" : failures.c_str());
    }
    if (!reference) {
        return;
    }
    // reference points to const, so operator[] cannot be used here. Both series exist by now: the
    // rounds filled them before printing began.
    const auto& rs = reference->series.at({d, Mode::sequential});
    const auto& rp = reference->series.at({d, Mode::pipelined});
    std::printf("ratio to websockify\n");
    for (const auto& p : peers) {
        auto& f = figures[p->kind().name];
        const auto& seq = f.series[{d, Mode::sequential}];
        const auto& pipe = f.series[{d, Mode::pipelined}];
        std::printf("%s%s%s%s%s%s%s\n", cell(p->kind().name, 26).c_str(),
                    cell(ratio(seq.medianPercentile(0.5), rs.medianPercentile(0.5)), 9).c_str(),
                    cell(ratio(seq.medianPercentile(0.9), rs.medianPercentile(0.9)), 9).c_str(),
                    cell(ratio(seq.medianPercentile(0.99), rs.medianPercentile(0.99)), 9).c_str(),
                    cell(ratio(pipe.medianRate(), rp.medianRate()), 10).c_str(),
                    cell(ratio(seq.cpuMicrosPerMessage(), rs.cpuMicrosPerMessage()), 16).c_str(),
                    ratio(pipe.cpuMicrosPerMessage(), rp.cpuMicrosPerMessage()).c_str());
    }
}

// Each round's p50 and msg/s, to show how much the figures swing.
void printRounds(const std::vector<std::unique_ptr<PeerUnderTest>>& peers,
                 std::map<std::string, PeerFigures>& figures, int rounds) {
    std::printf("\nper round: sequential p50 us / pipelined msg/s\n");
    for (auto d : {Direction::toTerminal, Direction::toEcr}) {
        for (const auto& p : peers) {
            auto& f = figures[p->kind().name];
            const auto& seq = f.series[{d, Mode::sequential}];
            const auto& pipe = f.series[{d, Mode::pipelined}];
            std::printf("%s%s", cell(directionName(d), 17).c_str(),
                        cell(p->kind().name, 26).c_str());
            // Only seq is checked against r. pipe can be read at the same index because
            // runComparative adds one result to both series in every round.
            for (int r = 0; r < rounds && r < static_cast<int>(seq.rounds.size()); ++r) {
                std::printf("  %s / %s",
                            fixed(percentileMicros(seq.rounds[r].latencies, 0.5), 1).c_str(),
                            fixed(pipe.rounds[r].messagesPerSecond(), 0).c_str());
            }
            std::printf("\n");
        }
    }
}

}  // namespace

// Returns 1 when a peer cannot be started, when any series has failures, or when messages or
// terminal connections turned up that belong to no run; otherwise 0.
int runComparative(const ComparativeOptions& options) {
    // Declared before peers, and so destroyed after them: the destructor of a PeerUnderTest still
    // runs work on the terminal's thread and would wait for ever if that thread had ended.
    ClientThreads threads;
    std::vector<std::unique_ptr<PeerUnderTest>> peers;
    std::map<std::string, PeerFigures> figures;
    try {
        for (const auto& name : options.peers) {
            // Any name but the first three means the plain bridge. The certificate and key go to
            // dir/tls, apart from the peer's own directory, dir/bridge-tls.
            PeerKind kind = name == "socat"        ? socatKind()
                            : name == "websockify" ? websockifyKind()
                            : name == "bridge-tls"
                                ? bridgeTlsKind(options.bridge, options.dir / "tls")
                                : bridgeKind(options.bridge);
            peers.push_back(std::make_unique<PeerUnderTest>(threads, kind, options.bridge,
                                                            options.dir / name, 60s));
            auto idle = peers.back()->usage();
            // Filed under the kind's name, not the option's: "bridge-tls" becomes the program's
            // file name with " wss" after it. Later lookups must use kind().name as well.
            figures[kind.name].idleRssKb = idle.rssKb;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "relay_bench: %s\n", e.what());
        return 1;
    }

    // With a window of 0 the limit becomes the number of messages, so it never holds the sender
    // back: 20000 messages may mean 20000 in flight.
    const std::size_t window = options.window == 0 ? options.pipelined : options.window;
    std::printf(
        "relay_bench: %d interleaved rounds; per peer and direction %zu sequential "
        "and %zu pipelined messages (%zu in flight at most)\n",
        options.rounds, options.sequential, options.pipelined, window);
    if (options.batch > 1) {
        // A write cannot hold more than the window lets out: a batch of 512 with a window of 256
        // is shown as 256.
        std::printf("  pipelined: %zu messages per write\n", std::min(options.batch, window));
    }
    std::printf("  %s\n", runningAsRoot()
                              ? "as root: the bridge's ICMP echo before each write is on"
                              : "not root: the bridge's echo may fail and drop writes");
    for (const auto& p : peers) {
        std::printf("  %s: pid %d, output in %s\n", p->kind().name.c_str(), p->pid(),
                    p->dir().c_str());
        if (auto handshake = p->link().handshakeTime()) {
            std::printf("  %s: TLS handshake %.2f ms\n", p->kind().name.c_str(),
                        std::chrono::duration<double, std::milli>(*handshake).count());
        }
    }
    // Progress goes to stderr, so the heading is flushed now; with stdout sent to a file it could
    // otherwise stay in the buffer through all the rounds.
    std::fflush(stdout);
    for (int round = 0; round < options.rounds; ++round) {
        // Each round starts with another peer, so that no peer always runs on a machine just
        // warmed up (or disturbed) by the same neighbour.
        for (std::size_t k = 0; k < peers.size(); ++k) {
            // With four peers, round 0 takes them in the order 0, 1, 2, 3 and round 1 in the order
            // 1, 2, 3, 0.
            auto& p = *peers[(k + static_cast<std::size_t>(round)) % peers.size()];
            auto& f = figures[p.kind().name];
            for (auto d : {Direction::toTerminal, Direction::toEcr}) {
                // A window of 1 makes the run sequential: the next message goes out only when the
                // last has arrived, so the latencies hold no time spent queueing behind other
                // messages.
                f.series[{d, Mode::sequential}].rounds.push_back(
                    p.run({d, options.sequential, 1, 10s, nullptr}));
                f.series[{d, Mode::pipelined}].rounds.push_back(
                    p.run({d, options.pipelined, window, 10s, nullptr, options.batch}));
            }
        }
        std::fprintf(stderr, "round %d of %d done\n", round + 1, options.rounds);
    }

    int status = 0;
    for (const auto& p : peers) {
        auto& f = figures[p->kind().name];
        // The peers are still running here; they are stopped only when the vector goes out of
        // scope.
        auto u = p->usage();
        f.peakRssKb = u.peakRssKb;
        f.processes = u.processes;
        for (const auto& [key, s] : f.series) {
            if (s.failures()) {
                status = 1;
            }
        }
        // Such messages and connections are not part of any series, so they are tested separately.
        // Their numbers are printed at the end.
        if (p->link().stray() || p->extraTerminalConnections()) {
            status = 1;
        }
    }

    printDirection(Direction::toTerminal, peers, figures, options.rounds);
    printDirection(Direction::toEcr, peers, figures, options.rounds);

    std::printf("\nmemory (the peer and its children)\n%s%s%s%s\n", cell("", 26).c_str(),
                cell("idle RSS kB", 13).c_str(), cell("peak RSS kB", 13).c_str(), "processes");
    for (const auto& p : peers) {
        const auto& f = figures[p->kind().name];
        std::printf("%s%s%s%d\n", cell(p->kind().name, 26).c_str(),
                    cell(std::to_string(f.idleRssKb), 13).c_str(),
                    cell(std::to_string(f.peakRssKb), 13).c_str(), f.processes);
    }
    printRounds(peers, figures, options.rounds);
    std::printf("\noutput written\n");
    for (const auto& p : peers) {
        std::printf("%s%s\n", cell(p->kind().name, 26).c_str(), outputSummary(p->dir()).c_str());
    }
    for (const auto& p : peers) {
        if (p->link().stray() || p->extraTerminalConnections()) {
            std::printf("%s: %zu messages outside any run, %zu extra terminal connections\n",
                        p->kind().name.c_str(), p->link().stray(), p->extraTerminalConnections());
        }
    }
    std::printf("\n%s\n",
                status ? "FAILURES: see above" : "every message arrived whole and in order");
    return status;
}

}  // namespace relaybench

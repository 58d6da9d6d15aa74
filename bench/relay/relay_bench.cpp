// Comparative relay benchmark: morva-json-eth beside socat (a plain TCP relay) and websockify
// (WebSocket to TCP) on loopback, driven by one client that is both the ECR and the terminal;
// and a soak of one bridge session. See bench/README.md.
//
//   relay_bench [--rounds N] [--sequential N] [--pipelined N] [--window N] [--batch N]
//               [--peers socat,websockify,bridge,bridge-tls] [--bridge PATH] [--bridge-args "ARGS"]
//               [--wine EXE] [--keep DIR]
//   relay_bench --soak [--in-turn] [--messages N] [--window N] [--bridge PATH] [--bridge-args
//   "ARGS"]

#include "bench/relay/modes.hpp"
#include "tests/support/temp_dir.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

namespace {

std::vector<std::string> words(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; std::getline(in, w, separator);) {
        if (!w.empty()) {
            out.push_back(w);
        }
    }
    return out;
}

int usage(const char* problem) {
    std::fprintf(
        stderr,
        "relay_bench: %s\n"
        "usage: relay_bench [--rounds N] [--sequential N] [--pipelined N] [--window N]\n"
        "                   [--batch N]\n"
        "                   [--peers socat,websockify,bridge,bridge-tls] [--bridge PATH]\n"
        "                   [--bridge-args \"ARGS\"] [--wine EXE] [--keep DIR]\n"
        "       relay_bench --soak [--in-turn] [--messages N] [--window N] [--bridge PATH]\n"
        "                   [--bridge-args \"ARGS\"] [--wine EXE] [--keep DIR]\n",
        problem);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    relaybench::ComparativeOptions comparative;
    relaybench::SoakOptions soak;
    relaybench::BridgeCommand bridge;
    bridge.program = MORVA_ETH_BINARY;
    if (const char* extra = std::getenv("MORVA_BRIDGE_ARGS")) {
        bridge.extraArgs = words(extra, ' ');
    }
    bool soaking = false;
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--soak") {
            soaking = true;
            continue;
        }
        if (a == "--in-turn") {
            soak.inTurn = true;
            continue;
        }
        if (i + 1 >= argc) {
            return usage(("unknown option or missing value: " + a).c_str());
        }
        std::string v = argv[++i];
        auto number = [&] { return static_cast<std::size_t>(std::max(1L, std::atol(v.c_str()))); };
        if (a == "--rounds") {
            comparative.rounds = static_cast<int>(number());
        } else if (a == "--sequential") {
            comparative.sequential = number();
        } else if (a == "--pipelined") {
            comparative.pipelined = number();
        } else if (a == "--batch") {
            comparative.batch = number();
        } else if (a == "--peers") {
            comparative.peers = words(v, ',');
        } else if (a == "--messages") {
            soak.messages = number();
        } else if (a == "--window") {
            soak.window = number();
            comparative.window = number();
        } else if (a == "--bridge") {
            bridge.program = v;
        } else if (a == "--bridge-args") {
            bridge.extraArgs = words(v, ' ');
        } else if (a == "--wine") {
            bridge.launcher = {"wine"};
            bridge.program = v;
        } else if (a == "--keep") {
            keep = v;
        } else {
            return usage(("unknown option: " + a).c_str());
        }
    }
    for (const auto& p : comparative.peers) {
        if (p != "socat" && p != "websockify" && p != "bridge" && p != "bridge-tls") {
            return usage(("unknown peer: " + p).c_str());
        }
    }
    // The peers' output stays for a look afterwards only when asked for.
    testsupport::TempDir temp("morva-relay-bench");
    std::filesystem::path dir = keep.empty() ? temp.path() : std::filesystem::path(keep);
    bridge.program = std::filesystem::absolute(bridge.program).string();
    std::optional<relaybench::WineServer> wine;
    if (!bridge.launcher.empty()) {
        wine.emplace(dir);
        bridge.env = wine->env();
    }
    comparative.bridge = soak.bridge = bridge;
    comparative.dir = soak.dir = dir;
    return soaking ? relaybench::runSoak(soak) : relaybench::runComparative(comparative);
}

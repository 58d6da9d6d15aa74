#pragma once
// The Wine side of the Wine tests: one fresh prefix per test program, with a persistent
// wineserver for as long as the program runs (without it every captured run stalls and
// services are killed soon after the last ordinary Wine process ends), headless and quiet.
//
// main() (wine_main.cpp) gives the program a network namespace of its own when it runs as
// root, so that fixed ports (morva-json-usb always serves on 3000) and ICMP stay private,
// then boots the prefix once before the first test.

#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace winetest {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The Windows build's files, under MORVA_WINDOWS_BIN_DIR.
fs::path windowsBinary(const std::string& relative);
inline fs::path ethExe() {
    return windowsBinary("cmd/morva-json-eth/morva-json-eth.exe");
}
inline fs::path usbExe() {
    return windowsBinary("cmd/morva-json-usb/morva-json-usb.exe");
}
inline fs::path traceExe() {
    return windowsBinary("cmd/morva-trace/morva-trace.exe");
}
inline fs::path checkExe() {
    return windowsBinary("tests/e2e/windows/helper/morva-win-check.exe");
}
fs::path termSim();

// "Z:\dir\file" for a path of this machine.
std::string windowsPath(const fs::path& unixPath);

struct RunResult {
    int code = -1;  // -1: did not end in time or was killed by a signal
    std::string out;
    std::string err;
};

class WineSession {
  public:
    // Creates and boots the prefix; throws std::runtime_error when Wine does not come up.
    WineSession();
    ~WineSession();
    WineSession(const WineSession&) = delete;
    WineSession& operator=(const WineSession&) = delete;

    const fs::path& prefix() const { return prefix_; }
    fs::path dosDevice(const std::string& name) const { return prefix_ / "dosdevices" / name; }
    // A scratch directory of this session (removed with it).
    const testsupport::TempDir& scratch() const { return root_; }
    std::chrono::milliseconds bootTime() const { return bootTime_; }

    // `wine args...` to its end.
    RunResult run(const std::vector<std::string>& args,
                  std::chrono::milliseconds timeout = 60s) const;
    // `wine program args...`, left running.
    std::unique_ptr<testsupport::Process> start(const fs::path& program,
                                                const std::vector<std::string>& args,
                                                const fs::path& workingDir = {}) const;

  private:
    testsupport::TempDir root_;
    fs::path prefix_;
    std::chrono::milliseconds bootTime_{0};
};

// The session of this test program, booted on first use and ended when the tests are done;
// nullptr with the reason in skipReason() when Wine is missing or does not come up.
WineSession* session();
const std::string& skipReason();
void endSession();

// Whether main() moved the program into a network namespace of its own.
bool privateNetwork();

// Whether this process may open an ICMP socket (raw, or Linux's datagram one), as Wine's ICMP
// helper does for the programs: without one every reachability test fails.
bool icmpAvailable();
inline constexpr const char* noIcmpReason =
    "this user may open no ICMP socket, so Wine's ICMP echo cannot work (run as root)";

// Waits until `path` exists (a link made by another process).
bool waitForPath(const fs::path& path, std::chrono::milliseconds timeout);

}  // namespace winetest

// For a test's first line: skips when one of the files or Wine is missing; boots the
// session on first use.
#define WINE_TEST_REQUIRE(...)                                                      \
    do {                                                                            \
        for (const ::std::filesystem::path& required_ : {__VA_ARGS__}) {            \
            if (!::std::filesystem::exists(required_)) {                            \
                GTEST_SKIP() << required_.string() << " is missing (make windows)"; \
            }                                                                       \
        }                                                                           \
        if (::winetest::session() == nullptr) {                                     \
            GTEST_SKIP() << ::winetest::skipReason();                               \
        }                                                                           \
    } while (false)

#pragma once
// Runs morva-json-usb against fake terminals on pseudo-terminals linked as DIR/COMn.

#include "cmd/common/banner.hpp"
#include "tests/e2e/usb/fake_terminal.hpp"
#include "tests/support/process.hpp"
#include "tests/support/pty_pair.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace usbtest {

using namespace std::chrono_literals;

class UsbBridgeTest : public ::testing::Test {
  protected:
    // For the tests that reach the HTTP server, from SetUp (before any thread): port 3000 of
    // their own (testsupport::ownFixedTcpPort).
    static void ownPort3000();
    // A fake terminal behind DIR/name.
    FakeTerminal& terminal(const std::string& name, Script script = standardScript());
    // The terminal behind name goes away and its link with it.
    void unplug(const std::string& name);

    // Starts the bridge with these arguments, MORVA_COM_DIR at the fake ports and the
    // working directory (for trace.log) a fresh one.
    testsupport::Process& start(std::vector<std::string> args);
    // The same with the log on standard output too, so that console() shows the log and the
    // console in the one order the bridge wrote them; prefix runs before the program (for
    // example setpriv and its options).
    testsupport::Process& startMerged(std::vector<std::string> args,
                                      std::vector<std::string> prefix = {});

    // The log with the date and time taken off every line that has them.
    std::string log() const;
    std::string console() const { return bridge_->out(); }
    // Waits for a log line (without its prefix) that contains needle.
    bool waitForLog(const std::string& needle, std::chrono::milliseconds within = 15s,
                    std::size_t from = 0);
    // Waits for the bridge to end and gives its exit status; -1 when it does not end in time.
    int exitStatus(std::chrono::milliseconds within = 20s);

    testsupport::Process& bridge() { return *bridge_; }
    const testsupport::TempDir& work() const { return work_; }

    serialtest::ComDir com_;
    testsupport::TempDir work_{"morva-usb"};
    std::map<std::string, std::unique_ptr<FakeTerminal>> terminals_;
    // Declared last so that it goes first, before the terminals it talks to.
    std::unique_ptr<testsupport::Process> bridge_;
};

// The text of every log line, its date and time removed.
std::string stripLogPrefixes(const std::string& err);

// The banner morva-json-usb starts with, for the identifier this build was given.
inline const std::string banner =
    "\nDravenko generic ECR USB/COM application\nfor JSON-based "
    "protocol build " +
    morva::cmd::buildIdentifier(MORVA_BUILD_ID_TEXT) + "\n\n";

// Identification answers that end the start-up there, so a test of detection never reaches
// the HTTP server (port 3000 belongs to the serving tests, see ownPort3000).
Script refusingIdentify(Script script = standardScript());
// Its answer, with the 0x00.
std::string refusedIdentifyAnswer();

}  // namespace usbtest

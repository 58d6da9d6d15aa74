/*
 * Fixture that joins three things: fake terminals, a directory of port links that lead to them,
 * and the bridge process that is pointed at this directory through its environment. A test first
 * sets up its terminals, then starts the bridge, then waits for a log line or the exit and
 * compares the output. Helpers that read the log or the status need a started bridge.
 */
#include "tests/e2e/usb/usb_bridge.hpp"

#include "tests/support/capture.hpp"
#include "tests/support/fixed_port.hpp"
#include "tests/support/log_lines.hpp"

#include <iostream>
#include <sstream>

namespace usbtest {

void UsbBridgeTest::ownPort3000() {
    std::cerr << testsupport::ownFixedTcpPort(3000) << "\n";
}

FakeTerminal& UsbBridgeTest::terminal(const std::string& name, Script script) {
    auto& slot = terminals_[name];
    // A terminal already under this name is stopped and closed before its successor is made, so a
    // loop can reuse a port name and begin with an empty wire. References to the old one end here.
    slot.reset();
    slot = std::make_unique<FakeTerminal>(std::move(script));
    com_.link(name, slot->slavePath());
    return *slot;
}

void UsbBridgeTest::unplug(const std::string& name) {
    if (auto it = terminals_.find(name); it != terminals_.end() && it->second) {
        // The object stays in the map, so its wire and documents can still be read.
        it->second->disappear();
    }
    com_.unlink(name);
}

testsupport::Process& UsbBridgeTest::start(std::vector<std::string> args) {
    testsupport::ProcessOptions options;
    options.program = MORVA_JSON_USB;
    options.args = std::move(args);
    options.env = {{"MORVA_COM_DIR", com_.path()}};
    options.workingDir = work_.path();
    // The new Process is built before the assignment destroys the old one; a test that starts
    // several in turn waits for each exit first.
    bridge_ = std::make_unique<testsupport::Process>(options);
    return *bridge_;
}

testsupport::Process& UsbBridgeTest::startMerged(std::vector<std::string> args,
                                                 std::vector<std::string> prefix) {
    testsupport::ProcessOptions options;
    options.program = "/bin/sh";
    // The shell takes the first word after the script as $0 and the rest as "$@". With a prefix,
    // $0 is the prefix's command and the bridge is one of its arguments. exec replaces the shell,
    // so the exit status is that of the program run.
    options.args = {"-c", "exec \"$0\" \"$@\" 2>&1"};
    prefix.push_back(MORVA_JSON_USB);
    options.args.insert(options.args.end(), prefix.begin(), prefix.end());
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env = {{"MORVA_COM_DIR", com_.path()}};
    options.workingDir = work_.path();
    bridge_ = std::make_unique<testsupport::Process>(options);
    return *bridge_;
}

std::string stripLogPrefixes(const std::string& err) {
    std::string out;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line)) {
        // Lines without a prefix pass through too, and a last line without a line feed gains one.
        out += testsupport::withoutLogPrefix(line);
        out += "\n";
    }
    return out;
}

std::string UsbBridgeTest::log() const {
    return stripLogPrefixes(bridge_->err());
}

bool UsbBridgeTest::waitForLog(const std::string& needle, std::chrono::milliseconds within,
                               std::size_t from) {
    return bridge_->waitForLine(testsupport::Stream::err, needle, within, from).has_value();
}

int UsbBridgeTest::exitStatus(std::chrono::milliseconds within) {
    auto status = bridge_->waitExit(within);
    // An end other than a normal exit, such as by a signal, also gives -1.
    if (!status || !status->exited) {
        return -1;
    }
    return status->code;
}

std::string refusedIdentifyAnswer() {
    return "{\"method\":\"ServiceMessage\",\"step\":0,\"params\":{\"msgType\":\"identify\","
           "\"result\":\"false\"},\"error\":false,\"errorDescription\":\"\"}" +
           std::string(1, '\0');
}

Script refusingIdentify(Script script) {
    return [script = std::move(script)](const std::string& document) -> Answer {
        // Matches the exact text, without blanks around the colon; other requests go to the
        // wrapped script.
        if (document.find("\"msgType\":\"identify\"") != std::string::npos) {
            return {{refusedIdentifyAnswer()}};
        }
        return script(document);
    };
}

}  // namespace usbtest

// Port selection over scripted ports: the search's trial opens, its console lines and probe
// order, a given port, and the fatal ends.

#include "link/serial/detect_device.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/run_co.hpp"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using namespace std::chrono_literals;
using namespace std::string_literals;
using testsupport::runCo;

const std::string acceptedProbe =
    "{\"method\":\"PingDevice\",\"step\":0,\"params\":{\"code\":\"00\",\"responseCode\":"
    "\"0000\"},\"error\":false,\"errorDescription\":\"\"}\0"s;

struct PortScript {
    // Empty: a port with nothing on it.
    std::string answer;
};

struct Record {
    std::vector<std::string> opens;
    std::size_t closes = 0;
    std::map<std::string, std::string> written;
};

// Answers once something has been written; a quiet line otherwise, as a serial read is.
class ScriptedStream final : public morva::link::handshake::Stream {
  public:
    ScriptedStream(std::string name, std::string answer, Record& record)
        : name_(std::move(name)), answer_(std::move(answer)), record_(record) {}

    asio::awaitable<error_code> write(asio::const_buffer buffer) override {
        record_.written[name_].append(static_cast<const char*>(buffer.data()), buffer.size());
        written_ = true;
        co_return error_code{};
    }
    asio::awaitable<morva::link::handshake::ReadResult> read(asio::mutable_buffer buffer) override {
        if (written_ && !answer_.empty()) {
            std::size_t n = std::min(buffer.size(), answer_.size());
            std::memcpy(buffer.data(), answer_.data(), n);
            answer_.erase(0, n);
            co_return morva::link::handshake::ReadResult{{}, n};
        }
        asio::steady_timer quiet(co_await asio::this_coro::executor, 1ms);
        co_await quiet.async_wait(asio::use_awaitable);
        co_return morva::link::handshake::ReadResult{};
    }
    using Stream::close;
    error_code close() override {
        ++record_.closes;
        return {};
    }

  private:
    std::string name_;
    std::string answer_;
    Record& record_;
    bool written_ = false;
};

class ScriptedOpener final : public morva::link::handshake::PortOpener {
  public:
    std::map<std::string, PortScript> ports;
    Record record;

    std::unique_ptr<morva::link::handshake::Stream> open(const std::string& name,
                                                         error_code& ec) override {
        record.opens.push_back(name);
        auto port = ports.find(name);
        if (port == ports.end()) {
            ec = error_code(ENOENT, boost::system::generic_category());
            return nullptr;
        }
        ec = {};
        return std::make_unique<ScriptedStream>(name, port->second.answer, record);
    }
};

const morva::link::handshake::SerialTimings fast{0ms, 1ms, 50ms};

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

class DetectDeviceTest : public ::testing::Test {
  protected:
    asio::io_context io;
    ScriptedOpener opener;
    morva::link::serial::SerialPortSettings settings;
    morva::link::serial::SerialDiscovery discovery;

    morva::diag::FatalLine detect(std::vector<std::string> words) {
        return runCo(io,
                     morva::link::serial::DetectDevice(words, settings, discovery, opener, fast));
    }

    // The failure and the log lines before it, for the cases that end the start-up.
    std::pair<morva::diag::FatalLine, std::string> failing(std::vector<std::string> words) {
        testsupport::captureStdout();
        testsupport::captureStderr();
        auto fatal = detect(std::move(words));
        testsupport::takeStdout();
        return {fatal, testsupport::takeStderr()};
    }
};

TEST_F(DetectDeviceTest, TheSearchListsTheFreePortsThenProbesThemInOrder) {
    opener.ports["COM3"] = {};
    opener.ports["COM5"] = {acceptedProbe};
    opener.ports["COM8"] = {acceptedProbe};
    testsupport::captureStdout();
    testsupport::captureStderr();
    detect({});
    std::string out = testsupport::takeStdout();
    std::string log = testsupport::takeStderr();

    EXPECT_EQ(settings.portName, "COM5");
    EXPECT_EQ(discovery.osName, "windows");
    morva::link::serial::FoundPorts expected{};
    expected[2] = "COM3";
    expected[4] = "COM5";
    expected[7] = "COM8";
    EXPECT_EQ(discovery.foundPorts, expected);

    // Trial opens of all ten, then the probes of COM3 (silent) and COM5 (accepted) only.
    std::vector<std::string> opens;
    for (int n = 1; n <= 10; ++n) {
        opens.push_back("COM" + std::to_string(n));
    }
    opens.push_back("COM3");
    opens.push_back("COM5");
    EXPECT_EQ(opener.record.opens, opens);
    EXPECT_EQ(opener.record.closes, 3u + 2u) << "every trial and probe port is closed";
    EXPECT_EQ(opener.record.written.count("COM8"), 0u) << "nothing written on a trial open";

    const std::string head =
        "Параметры командной строки не заданы.\nИспользую автоопределение.\n"
        "\nOS Windows detected.\n"
        "Port found:  COM3\n"
        "Port found:  COM5\n"
        "Port found:  COM8\n"
        "\nProbing port: COM3\n";
    EXPECT_EQ(out.substr(0, head.size()), head);
    auto com5 = out.find("\nProbing port: COM5\n");
    EXPECT_NE(com5, std::string::npos) << out;
    EXPECT_EQ(out.find("Probing port: COM8"), std::string::npos) << out;

    EXPECT_NE(log.find(" Timeout\n"), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - std::strlen(" Device found at port COM5\n")),
              " Device found at port COM5\n")
        << log;
}

TEST_F(DetectDeviceTest, AGivenPortIsProbedAloneAndNotSearched) {
    opener.ports["COM5"] = {acceptedProbe};
    opener.ports["COM7"] = {acceptedProbe};
    for (const char* flag : {"-p", "-P"}) {
        opener.record = {};
        testsupport::captureStdout();
        testsupport::captureStderr();
        detect({flag, "7"});
        std::string out = testsupport::takeStdout();
        std::string log = testsupport::takeStderr();
        EXPECT_EQ(settings.portName, "COM7");
        EXPECT_EQ(opener.record.opens, std::vector<std::string>{"COM7"});
        EXPECT_EQ(out.find("Port found"), std::string::npos) << out;
        EXPECT_EQ(out.find("OS Windows"), std::string::npos) << out;
        EXPECT_EQ(log, "");
    }
}

// Each failure is the fatal line for the program to write; only the probes' own lines are
// logged here.
TEST_F(DetectDeviceTest, NoAnsweringPortIsTheFailure) {
    // Nothing opens at all.
    auto [nothing, nothingLog] = failing({});
    EXPECT_EQ(nothing, "device not found");
    EXPECT_EQ(nothingLog, "");
    // A port opens but stays silent.
    opener.ports["COM2"] = {};
    auto [silent, silentLog] = failing({});
    EXPECT_EQ(silent, "device not found");
    EXPECT_EQ(countOf(silentLog, " Timeout\n"), 1u) << silentLog;
    // The given port does not answer, or does not exist.
    auto [given, givenLog] = failing({"-p", "2"});
    EXPECT_EQ(given, "Device not found");
    EXPECT_EQ(countOf(givenLog, " Timeout\n"), 1u) << givenLog;
    auto [missing, missingLog] = failing({"-p", "-3"});
    EXPECT_EQ(missing, "Device not found");
    EXPECT_EQ(countOf(missingLog, " port.Open: No such file or directory\n"), 1u) << missingLog;
}

TEST_F(DetectDeviceTest, ABadCommandLineIsTheFailureWithItsLine) {
    auto [notInt, notIntLog] = failing({"-p", "abc"});
    EXPECT_EQ(notInt,
              "Неверные параметры командной строки\nЗначение [COM port number] не является INT.");
    EXPECT_EQ(notIntLog, "");
    auto [usage, usageLog] = failing({"-x", "7"});
    EXPECT_EQ(usage, "Неверные параметры командной строки\nUsage: -p [COM port number]");
    EXPECT_EQ(usageLog, "");
}

}  // namespace

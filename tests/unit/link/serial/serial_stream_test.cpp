// The handshakes over the real port opener and a pseudo-terminal: the exact frames on the
// line, an answer in pieces, and identification on the same port afterwards.

#include "link/serial/serial_stream.hpp"
#include "link/handshake/model_check.hpp"
#include "link/handshake/probe.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/pty_pair.hpp"
#include "tests/support/run_co.hpp"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace std::string_literals;
using serialtest::ComDir;
using serialtest::PtyPair;
using testsupport::runCo;

// What each of the probe's dumps of the answer read so far holds: 0,"params" (the answer's
// first piece ends there). The probe's own request, {"method":"PingDevice","step":0}, whose
// console lines may come late, does not hold it.
const std::string inEveryDump = "30 2c 22 70 61 72 61 6d 73 22 ";

TEST(SerialHandshake, ProbeThenIdentificationOverAPseudoTerminal) {
    ComDir dir;
    PtyPair pty;
    dir.link("COM4", pty.slavePath());
    ::setenv("MORVA_COM_DIR", dir.path().c_str(), 1);
    asio::io_context io;
    morva::link::serial::SerialPortOpener opener(io.get_executor());

    std::string probeFrame;
    std::string identifyFrame;
    bool piecesReadApart = true;
    testsupport::FdCapture console(1);
    std::thread terminal([&] {
        auto lead = pty.readFrame(5s);
        auto probe = pty.readFrame(5s);
        probeFrame = lead.value_or("") + probe.value_or("");
        // The answer in three pieces, the last with the 0x00; each piece waits until the
        // probe has dumped what it read so far, so that no two are read as one.
        const std::string answer =
            "{\"method\":\"PingDevice\",\"step\":0,\"params\":{\"code\":\"00\","
            "\"responseCode\":\"0000\"},\"error\":false,\"errorDescription\":\"\"}\0"s;
        for (std::size_t at = 0; at < answer.size(); at += 40) {
            const auto from = console.mark();
            pty.write(answer.substr(at, 40));
            piecesReadApart = piecesReadApart && console.waitForLine(inEveryDump, 10s, from);
        }
        identifyFrame = pty.readFrame(10s).value_or("");
        pty.write(
            "{\"method\":\"ServiceMessage\",\"step\":0,\"params\":{\"msgType\":\"identify\","
            "\"result\":\"true\",\"vendor\":\"ABC\",\"model\":\"X1\"},\"error\":false,"
            "\"errorDescription\":\"\"}\0"s);
    });

    testsupport::captureStderr();
    bool accepted = runCo(io, morva::link::handshake::comPortProbe("COM4", opener));
    runCo(io, morva::link::handshake::ModelCheck("COM4", opener));
    std::string log = testsupport::takeStderr();
    terminal.join();
    std::string out = console.finish();
    ::unsetenv("MORVA_COM_DIR");

    EXPECT_TRUE(accepted);
    EXPECT_TRUE(piecesReadApart) << out;
    EXPECT_EQ(probeFrame, "\0{\"method\":\"PingDevice\",\"step\":0}\0"s);
    EXPECT_EQ(
        identifyFrame,
        "{\"method\":\"ServiceMessage\",\"step\":0,\"params\":{\"msgType\":\"identify\"}}\0"s);
    // One growing dump per piece: 40, 80 and all bytes.
    EXPECT_NE(out.find("\n7b 22 6d 65 74 68 6f 64 22 3a 22 50 69 6e 67 44 65 76 69 63 65 22 2c "
                       "22 73 74 65 70 22 3a 30 2c 22 70 61 72 61 6d 73 22 \n"),
              std::string::npos)
        << out;
    EXPECT_NE(log.find(" Vendor: ABC,  model: X1\n"), std::string::npos) << log;
}

TEST(SerialHandshake, APortThatIsMissingOrInUseIsNotProbed) {
    ComDir dir;
    PtyPair pty;
    dir.link("COM4", pty.slavePath());
    ::setenv("MORVA_COM_DIR", dir.path().c_str(), 1);
    asio::io_context io;
    morva::link::serial::SerialPortOpener opener(io.get_executor());
    boost::system::error_code ec;
    auto holder = opener.open("COM4", ec);
    ASSERT_FALSE(ec);

    testsupport::captureStderr();
    EXPECT_FALSE(runCo(io, morva::link::handshake::comPortProbe("COM4", opener)));
    EXPECT_FALSE(runCo(io, morva::link::handshake::comPortProbe("COM9", opener)));
    std::string log = testsupport::takeStderr();
    ::unsetenv("MORVA_COM_DIR");
    EXPECT_NE(log.find(" port.Open: Device or resource busy\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" port.Open: No such file or directory\n"), std::string::npos) << log;
    EXPECT_EQ(pty.readSome(50ms), "") << "nothing was written";
}

}  // namespace

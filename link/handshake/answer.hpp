#pragma once
// What both probes and both identifications share: the frames, reading the single answer and
// judging it.

#include "bridge/diag/fatal_line.hpp"
#include "bridge/diag/stop_watch.hpp"
#include "link/handshake/stream.hpp"

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>

namespace morva::link::handshake {

// {"method":"PingDevice","step":0}: 32 bytes.
std::string probeRequest();
// 0x00, the probe request, 0x00: 34 bytes, the only frame with a 0x00 in front.
std::string probeFrame();
// {"method":"ServiceMessage","step":0,"params":{"msgType":"identify"}} and 0x00: 69 bytes.
std::string identifyFrame();

// Shows the probe request, its dump and the framed dump, as both probes do; returns the frame.
std::string announceProbeFrame();

struct AnswerReading {
    // Exceeded when more than this has elapsed on the watch.
    std::chrono::milliseconds limit;
    // After a failed read ("port.Read: <error>"); zero for none.
    std::chrono::milliseconds pauseAfterFailedRead{0};
    // Dump everything gathered so far after every piece (the serial variants).
    bool dumpEachPiece = false;
};

// Reads until the first 0x00-terminated message has come and returns it without its 0x00
// (bytes after that first 0x00 are ignored). Nothing when the limit passed first, or when
// the peer ended the stream, after which no answer can come.
boost::asio::awaitable<std::optional<std::string>> readAnswer(Stream& stream,
                                                              const AnswerReading& how,
                                                              const diag::StopWatch& watch);

// True for an accepted probe answer. An unreadable one logs "Сбой демаршалинга JSON: <reason>";
// a rejected one logs nothing.
bool judgeProbeAnswer(const std::string& document);

// What identification learnt, or the failure that ends the process.
struct Identity {
    std::string vendor;
    std::string model;
    diag::FatalLine fatal;
};

// Logs "Vendor: <v>,  model: <m>" for a readable answer that is not negative; the failure
// "Identify error: <error>" for an unreadable one and "Identify error" for a negative one
// ("result" "false"), with nothing logged.
Identity judgeIdentifyAnswer(const std::string& document);

// The console banner around a received answer: "RCV: ==================", the dump,
// "=======================".
void printReceived(const std::string& document);

}  // namespace morva::link::handshake

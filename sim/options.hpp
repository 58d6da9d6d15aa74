#pragma once
// The simulator's command line.

#include <chrono>
#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace morva::sim {

struct SimOptions {
    std::string listen = "127.0.0.1:2000";  // HOST:PORT of TCP mode
    std::string ptyLink;                    // DIR/COMn of serial mode; empty: TCP mode
    std::string vendor = "Morva";
    std::string model = "SIM-1";
    std::chrono::milliseconds cardDelay{1500};
    bool refuse = false;         // no listener (TCP) or no link (pty)
    bool silent = false;         // read, never answer
    std::size_t pieces = 0;      // answers in pieces of this many bytes; 0: whole
    bool joined = false;         // a status message and the answer in one write
    std::size_t closeAfter = 0;  // close a connection after this many answers; 0: never
    bool noIdentify = false;     // identify answers result "false"
    std::string logFile;         // every received frame appended here
    std::string scenarioFile;    // what the terminal does per method and call; empty: none
};

struct HelpRequested {};

struct OptionError {
    std::string text;
};

using ParseResult = std::variant<SimOptions, HelpRequested, OptionError>;

// args without the program name.
ParseResult parseOptions(const std::vector<std::string>& args);

// The usage listing, one option a line.
std::string usageText();

// Splits "HOST:PORT" at its last colon; a port must be 0..65535. False when malformed.
bool splitHostPort(const std::string& text, std::string& host, unsigned short& port);

}  // namespace morva::sim

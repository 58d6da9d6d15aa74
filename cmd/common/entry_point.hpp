#pragma once
// The entry point's steps, the same for both programs.

#include "platform/service_host.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morva::cmd {

struct EntrySteps {
    // "ethernet" or "USB/COM", for the banner.
    std::string_view application;
    // "morva-json-eth" or "morva-json-usb", and the words of its command line, for the
    // service log's start line.
    std::string_view program;
    std::vector<std::string> arguments;
    // Reads the command line; an exit status ends the process there (2 for a bad command
    // line or a help request). Nothing: go on.
    std::function<std::optional<int>()> readCommandLine = [] { return std::nullopt; };
    // The exit step's close of the terminal link.
    std::function<boost::system::error_code()> closeLink;
};

// The service configuration both programs hand to the service host.
platform::ServiceConfig serviceConfig();

// Service object and logger, the service's log file, banner, command line, run until the
// service stops, report a failed run, then the exit step. A service's log file gets a start
// line and a stop line; a command line refused under the service manager is reported to it
// as a stop with the exit code of bad arguments, and a fatal failure as a stop with the code
// of its kind (serviceExitCode). Returns the exit status: 0, or 1 when the service or its
// logger cannot be had or a fault unwound out of the program ("Exception in main().
// Exiting...").
int runEntryPoint(boost::asio::io_context& io, platform::ServiceProgram& program,
                  const EntrySteps& steps);

// Ends the process with every task as it stands, the console and the log flushed: tearing
// the io_context down would destroy suspended coroutines that still refer to the program's
// state, which main's locals no longer hold by then.
[[noreturn]] void endProcess(int status);

}  // namespace morva::cmd

#pragma once
// The entry point's steps, the same for both programs.

#include "platform/service_host.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>
#include <functional>
#include <optional>
#include <string_view>

namespace morva::cmd {

struct EntrySteps {
    // "ethernet" or "USB/COM", for the banner.
    std::string_view application;
    // Reads the command line; an exit status ends the process there (2 for a bad command
    // line or a help request). Nothing: go on.
    std::function<std::optional<int>()> readCommandLine = [] { return std::nullopt; };
    // The exit step's close of the terminal link.
    std::function<boost::system::error_code()> closeLink;
};

// The service configuration both programs hand to the service host.
platform::ServiceConfig serviceConfig();

// Banner, command line, service object and logger, run until the service stops, report a
// failed run, then the exit step. Returns the exit status: 0, or 1 when the service or its
// logger cannot be had or a fault unwound out of the program ("Exception in main().
// Exiting...").
int runEntryPoint(boost::asio::io_context& io, platform::ServiceProgram& program,
                  const EntrySteps& steps);

// Ends the process with every task as it stands, the console and the log flushed: tearing
// the io_context down would destroy suspended coroutines that still refer to the program's
// state, which main's locals no longer hold by then.
[[noreturn]] void endProcess(int status);

}  // namespace morva::cmd

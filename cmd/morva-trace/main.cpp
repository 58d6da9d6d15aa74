// morva-trace: a bridge trace file as readable lines, card data masked.

#include "cmd/common/version_text.hpp"
#include "platform/command_line.hpp"
#include "trace/options.hpp"
#include "trace/trace_reader.hpp"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args = morva::platform::commandLineWords(argc, argv);
    const morva::trace::CommandLine commandLine = morva::trace::parseCommandLine(args);
    if (commandLine.help) {
        std::cout << morva::trace::usageText();
        return 0;
    }
    if (commandLine.version) {
        // The bridges' own line, so that one look tells whether they are of one build.
        std::cout << morva::cmd::versionText(MORVA_VERSION, MORVA_BUILD_ID);
        return 0;
    }
    if (!commandLine.options) {
        std::cerr << "morva-trace: " << commandLine.error << "\n"
                  << "Try 'morva-trace --help'.\n";
        return 2;
    }
    std::ios::sync_with_stdio(false);
    return morva::trace::readTraces(*commandLine.options, {std::cin, std::cout, std::cerr});
}

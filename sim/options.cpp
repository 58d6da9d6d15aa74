#include "sim/options.hpp"

#include "util/port.hpp"

#include <charconv>

namespace morva::sim {

namespace {

bool parseCount(const std::string& text, std::size_t& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return !text.empty() && ec == std::errc{} && ptr == end;
}

}  // namespace

bool splitHostPort(const std::string& text, std::string& host, unsigned short& port) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    const auto value = util::parsePort(std::string_view(text).substr(colon + 1));
    if (!value) {
        return false;
    }
    host = text.substr(0, colon);
    // "[::1]:2000" names an IPv6 host.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    port = *value;
    return true;
}

std::string usageText() {
    return "usage: morva-term-sim [options]\n"
           "  --listen HOST:PORT    serve TCP (default 127.0.0.1:2000; port 0 picks one)\n"
           "  --pty DIR/COMn        serve a pseudo-terminal linked as DIR/COMn instead\n"
           "  --vendor TEXT         vendor in the identify answer (default Morva)\n"
           "  --model TEXT          model in the identify answer (default SIM-1)\n"
           "  --card-delay-ms N     time a card operation takes (default 1500)\n"
           "  --refuse              do not listen (TCP: connections refused; pty: no link)\n"
           "  --silent              read every frame, answer none\n"
           "  --pieces N            write each answer in pieces of N bytes, 5 ms apart\n"
           "  --joined              write a status message and the answer in one write\n"
           "  --close-after N       close a connection after its Nth answer (TCP only)\n"
           "  --no-identify         answer identify with result \"false\"\n"
           "  --log FILE            append every received frame to FILE, one a line\n"
           "  --scenario FILE       what to do per method and call, from a JSON file\n"
           "  --help                this listing\n";
}

ParseResult parseOptions(const std::vector<std::string>& args) {
    SimOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        auto value = [&](std::string& out) -> bool {
            if (i + 1 >= args.size()) {
                return false;
            }
            out = args[++i];
            return true;
        };
        auto count = [&](std::size_t& out) -> bool {
            std::string text;
            return value(text) && parseCount(text, out);
        };
        bool ok = true;
        if (name == "--help" || name == "-h") {
            return HelpRequested{};
        } else if (name == "--listen") {
            std::string host;
            unsigned short port = 0;
            ok = value(options.listen) && splitHostPort(options.listen, host, port);
        } else if (name == "--pty") {
            ok = value(options.ptyLink) && !options.ptyLink.empty();
        } else if (name == "--vendor") {
            ok = value(options.vendor);
        } else if (name == "--model") {
            ok = value(options.model);
        } else if (name == "--card-delay-ms") {
            std::size_t ms = 0;
            ok = count(ms);
            options.cardDelay = std::chrono::milliseconds(ms);
        } else if (name == "--refuse") {
            options.refuse = true;
        } else if (name == "--silent") {
            options.silent = true;
        } else if (name == "--pieces") {
            ok = count(options.pieces) && options.pieces > 0;
        } else if (name == "--joined") {
            options.joined = true;
        } else if (name == "--close-after") {
            ok = count(options.closeAfter) && options.closeAfter > 0;
        } else if (name == "--no-identify") {
            options.noIdentify = true;
        } else if (name == "--scenario") {
            ok = value(options.scenarioFile) && !options.scenarioFile.empty();
        } else if (name == "--log") {
            ok = value(options.logFile) && !options.logFile.empty();
        } else {
            return OptionError{"unknown option " + name};
        }
        if (!ok) {
            return OptionError{"bad or missing value for " + name};
        }
    }
    if (!options.ptyLink.empty() && options.closeAfter > 0) {
        // A pseudo-terminal has no connection to close: the port stays until the sim ends.
        return OptionError{"--close-after works in TCP mode only"};
    }
    return options;
}

}  // namespace morva::sim

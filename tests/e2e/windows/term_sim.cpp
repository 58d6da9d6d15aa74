/*
 * Runs the simulator as a child process and reads back what it saw through two channels. Received
 * frames come from a log file that is read afresh on each call, while sent answers are searched
 * for in the process's standard error. Both factories only choose the mode arguments; the
 * constructor adds the log path and blocks until the ready line, so an object a caller holds is
 * already listening.
 */
#include "tests/e2e/windows/term_sim.hpp"

#include "tests/e2e/windows/wine_session.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace winetest {

TermSim::TermSim(std::vector<std::string> args) : dir_("morva-wine-sim"), log_(dir_ / "frames") {
    args.push_back("--log");
    args.push_back(log_.string());
    process_ = std::make_unique<testsupport::Process>(
        testsupport::ProcessOptions{termSim().string(), args, {}, {}});
    auto ready = process_->waitForLine(testsupport::Stream::out, "morva-term-sim ", 10s);
    if (!ready || ready->find("listening on ") == std::string::npos) {
        throw std::runtime_error("morva-term-sim did not start: " + process_->err());
    }
    auto colon = ready->rfind(':');
    if (colon != std::string::npos && ready->find(" (") == std::string::npos) {
        port_ = static_cast<std::uint16_t>(std::stoi(ready->substr(colon + 1)));
    }
}

std::unique_ptr<TermSim> TermSim::tcp(const std::vector<std::string>& extra) {
    std::vector<std::string> args{"--listen", "127.0.0.1:0"};
    args.insert(args.end(), extra.begin(), extra.end());
    // std::make_unique cannot reach the private constructor, hence the plain new.
    return std::unique_ptr<TermSim>(new TermSim(args));
}

std::unique_ptr<TermSim> TermSim::pty(const std::filesystem::path& ptyLink,
                                      const std::vector<std::string>& extra) {
    std::vector<std::string> args{"--pty", ptyLink.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::unique_ptr<TermSim>(new TermSim(args));
}

std::string TermSim::frames() const {
    std::ifstream in(log_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> TermSim::waitForFrames(std::size_t count,
                                                std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::vector<std::string> lines;
        std::istringstream in(frames());
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        // On timeout the lines so far are returned, possibly fewer than count, so callers must
        // check the size.
        if (lines.size() >= count || std::chrono::steady_clock::now() >= deadline) {
            return lines;
        }
        std::this_thread::sleep_for(20ms);
    }
}

std::optional<std::string> TermSim::answer(const std::string& method, int nth,
                                           std::chrono::milliseconds timeout) const {
    // "sim: conn N > {answer}" on standard error.
    const std::string marker = " > {\"method\":\"" + method + "\"";
    std::size_t from = 0;
    std::optional<std::string> line;
    for (int i = 0; i < nth; ++i) {
        line = process_->waitForLine(testsupport::Stream::err, marker, timeout, from);
        if (!line) {
            return std::nullopt;
        }
        // Moves past the line just found; otherwise the next round would match it again. Each
        // round has the full timeout, so nth = 3 may wait three times as long.
        from = process_->err().find(*line, from) + line->size();
    }
    return line->substr(line->find(" > ") + 3);
}

}  // namespace winetest

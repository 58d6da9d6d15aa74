#pragma once
// morva-term-sim as the terminal of a Wine test: started with a frame log, ready when its
// first line has come.

#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace winetest {

class TermSim {
  public:
    // TCP on 127.0.0.1 with a port of the system's choosing, or a pseudo-terminal linked at
    // ptyLink. Throws std::runtime_error when the simulator does not get ready.
    static std::unique_ptr<TermSim> tcp(const std::vector<std::string>& extra = {});
    static std::unique_ptr<TermSim> pty(const std::filesystem::path& ptyLink,
                                        const std::vector<std::string>& extra = {});

    std::uint16_t port() const { return port_; }
    // Every frame received, one a line, as the simulator writes them (\x00 for a 0x00 byte).
    std::string frames() const;
    // Waits until the frame log holds `count` lines; returns them.
    std::vector<std::string> waitForFrames(std::size_t count,
                                           std::chrono::milliseconds timeout) const;
    // The answer the simulator sent for `method` (its n-th, from 1), waiting for it.
    std::optional<std::string> answer(const std::string& method, int nth,
                                      std::chrono::milliseconds timeout) const;
    testsupport::Process& process() { return *process_; }

  private:
    TermSim(std::vector<std::string> args);

    testsupport::TempDir dir_;
    std::filesystem::path log_;
    std::unique_ptr<testsupport::Process> process_;
    std::uint16_t port_ = 0;
};

}  // namespace winetest

#pragma once
// A pseudo-terminal pair standing in for a serial line: the bridge opens the slave by its
// COM name, the test plays the terminal on the master.

#include "tests/support/temp_dir.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace serialtest {

class PtyPair {
  public:
    // The slave is made raw at once, so nothing the master writes before the bridge opens
    // it is echoed back. With keepSlave a slave descriptor stays open here (never read),
    // so the master sees no hang-up while the bridge has the port closed.
    explicit PtyPair(bool keepSlave = true);
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slavePath() const { return slavePath_; }
    int master() const { return master_; }

    // The whole buffer, or false; false too when the other side has taken nothing for
    // `stalled` (a bridge that died leaves the kept slave unread, and the write would wait
    // for ever).
    bool write(std::string_view bytes,
               std::chrono::milliseconds stalled = std::chrono::seconds(30));
    // Whatever arrives within the time, at most max bytes; empty when nothing came.
    std::string readSome(std::chrono::milliseconds within, std::size_t max = 65536);
    // Exactly count bytes, or what came before the time ran out.
    std::string readExactly(std::size_t count, std::chrono::milliseconds within);
    // Bytes up to and with the first 0x00, or nothing when it did not come in time.
    std::optional<std::string> readFrame(std::chrono::milliseconds within);

    // Closes the master (the slave side then reads a hang-up) and the kept slave.
    void closeMaster();

  private:
    int master_ = -1;
    int keeper_ = -1;
    std::string slavePath_;
    std::string pending_;
};

// A temporary directory that stands in for /dev: COMn links to pseudo-terminals.
class ComDir {
  public:
    const std::string& path() const { return path_; }
    // DIR/name -> target, replacing a link that is there.
    void link(const std::string& name, const std::string& target);
    void unlink(const std::string& name);

  private:
    testsupport::TempDir dir_{"morva-com"};
    std::string path_ = dir_.path().string();
};

}  // namespace serialtest

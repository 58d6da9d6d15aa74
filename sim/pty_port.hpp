#pragma once
// Serial mode: a pseudo-terminal pair of our own, its slave side linked as DIR/COMn so that
// the bridge opens it like a COM port.

#include "util/net.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/system/error_code.hpp>

#include <string>

namespace morva::sim {

class PtyPort {
  public:
    PtyPort() = default;
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;
    // Removes the link (when it still names our slave) and closes what is left open.
    ~PtyPort();

    // Opens the pair, sets the slave raw at 115200 baud and, when makeLink, points linkPath
    // at the slave device (replacing a stale symbolic link there).
    boost::system::error_code open(const std::string& linkPath, bool makeLink);

    const std::string& slavePath() const { return slavePath_; }

    // The master side for reading and writing; the port keeps a slave descriptor of its own
    // open, so the master never sees a hang-up when the bridge closes its side.
    asio::posix::stream_descriptor takeMaster(asio::io_context& io);

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::string linkPath_;
};

}  // namespace morva::sim

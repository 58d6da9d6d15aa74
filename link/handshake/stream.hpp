#pragma once
// The byte stream the handshakes talk through: a TCP connection, a serial port, or a test's
// in-memory script.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <memory>
#include <string>

namespace morva::link::handshake {

struct ReadResult {
    // boost::asio::error::eof when the peer ended the stream; any other value is a failure.
    boost::system::error_code ec;
    // Bytes delivered into the buffer; a read may deliver bytes and a failure together.
    std::size_t size = 0;
};

inline bool isEndOfStream(const boost::system::error_code& ec) {
    return ec == boost::asio::error::eof;
}

class Stream {
  public:
    virtual ~Stream() = default;

    // Writes the whole buffer or fails.
    virtual boost::asio::awaitable<boost::system::error_code> write(
        boost::asio::const_buffer buffer) = 0;

    // Reads up to buffer.size() bytes. May return no bytes and no error (a quiet serial line).
    virtual boost::asio::awaitable<ReadResult> read(boost::asio::mutable_buffer buffer) = 0;

    virtual boost::system::error_code close() = 0;
};

// Opens a serial port by its name ("COM3") with the terminal's line settings. The serial
// link implements it over its platform port, so this library never links serial code.
class PortOpener {
  public:
    virtual ~PortOpener() = default;

    // Nothing and a failure (logged as "port.Open: <error>") when the port cannot be opened.
    virtual std::unique_ptr<Stream> open(const std::string& portName,
                                         boost::system::error_code& ec) = 0;

    // The console line that explains a failed open (the device tried, what would admit it);
    // nothing when there is nothing to add.
    virtual std::string openFailureCause(const std::string& /*portName*/,
                                         const boost::system::error_code& /*ec*/) {
        return {};
    }
};

}  // namespace morva::link::handshake

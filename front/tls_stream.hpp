#pragma once
// The start of a connection on a port that answers TLS and plain alike: its first bytes say
// which (a TLS handshake record starts with 0x16), then a TLS client is shaken hands with.

#include "front/ecr_stream.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/system/error_code.hpp>

namespace morva::front {

class TlsServer;

// Reads the first bytes into `buffer`; for a TLS client puts TLS over `stream` with the pair
// `tls` has now and completes the handshake, taking the bytes it used. A plain client's bytes
// stay in `buffer`, the start of its request. The caller bounds the time.
boost::asio::awaitable<boost::system::error_code> openEcrStream(EcrStream& stream,
                                                                boost::beast::flat_buffer& buffer,
                                                                TlsServer& tls);

}  // namespace morva::front

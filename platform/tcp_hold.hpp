#pragma once
// Holding back a TCP connection's writes, so that several small messages written one after
// the other leave in one segment: one transmission and one wake-up of the peer for all.

#include <boost/asio/ip/tcp.hpp>

namespace morva::platform {

// While on, the kernel keeps what is written until a segment is full or until it is turned
// off, which sends the rest at once. Where the system has no such switch (Windows) it does
// nothing, and each write goes out as it comes.
void holdBackSends(boost::asio::ip::tcp::socket& socket, bool on);

}  // namespace morva::platform

// Asio compiled once for the whole build, its TLS layer with it.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>

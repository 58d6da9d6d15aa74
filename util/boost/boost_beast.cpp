// Beast compiled once, linked only by what serves HTTP or speaks WebSocket.
#include <boost/beast/src.hpp>

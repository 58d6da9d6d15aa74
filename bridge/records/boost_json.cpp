// Boost.JSON compiled once (its parser serves the reader).
#include <boost/json/src.hpp>

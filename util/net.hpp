#pragma once
// The short names of the libraries' namespaces, declared once for the whole tree. Only the
// namespaces are declared here: a file still includes the headers of what it uses.

namespace boost::asio {}
namespace boost::beast::http {}
namespace boost::beast::websocket {}
namespace boost::json {}

namespace morva {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
namespace json = boost::json;

}  // namespace morva

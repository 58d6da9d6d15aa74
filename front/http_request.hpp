#pragma once
// The request as the front's server reads it.

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace morva::front {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;

}  // namespace morva::front

#pragma once

#include <string_view>

namespace morva::front {

// The path of a request target (origin form "/echo?x", or absolute form
// "http://host/echo"), without its query.
std::string_view requestPath(std::string_view target);

// "/echo" exactly goes to MainHandler; every other path to Home.
inline bool isEchoTarget(std::string_view target) {
    return requestPath(target) == "/echo";
}

}  // namespace morva::front

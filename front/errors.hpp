#pragma once
// The front's own failures; their texts follow "upgrade:", "read:" or the serving failure's
// log line.

#include <boost/system/error_code.hpp>
#include <type_traits>

namespace morva::front {

enum class errc {
    badPort = 1,           // the WebSocket port text is not a port number
    originNotAllowed,      // the upgrade's Origin names another host than its Host header
    hostNotAllowed,        // a browser's Origin names a host the bridge does not answer to
    twoOrigins,            // more than one Origin header
    badWebSocketKey,       // Sec-WebSocket-Key is not 16 bytes in base64
    ecrSilent,             // nothing, not even a pong, came from the ECR within the time limit
    badBindAddress,        // the -bind text is not an IP address
    upgradeRefused,        // the WebSocket server refused an upgrade for a reason of its own
    hostHeaderNotAllowed,  // an allowed origin's request names a host the bridge does not answer to
    keyMissing,            // a key is required and the upgrade presents none
    keyWrong,              // the upgrade presents another key
    rateLimited,           // too many wrong keys from the address: refused without a look
    tooManyWaiting,        // enough upgrades already wait for the session lock
    ecrNotReading,         // the ECR took no byte of a message within the time limit
    bodyRefused,           // a request announced a body; no path of the front takes one
};

const boost::system::error_category& frontCategory();

inline boost::system::error_code make_error_code(errc e) {
    return {static_cast<int>(e), frontCategory()};
}

}  // namespace morva::front

template <>
struct boost::system::is_error_code_enum<morva::front::errc> : std::true_type {};

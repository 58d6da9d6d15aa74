#include "front/errors.hpp"

#include "util/error_category.hpp"

namespace morva::front {

namespace {
const char* textOf(int value) {
    switch (static_cast<errc>(value)) {
        case errc::badPort:
            return "listen: the WebSocket port is not a port number";
        case errc::originNotAllowed:
            return "websocket: the request's origin is not allowed";
        case errc::hostNotAllowed:
            return "websocket: the origin's host is not a name of this bridge (see "
                   "-allow-host)";
        case errc::twoOrigins:
            return "websocket: the request has more than one Origin header";
        case errc::badWebSocketKey:
            return "websocket: Sec-WebSocket-Key is not 16 bytes in base64";
        case errc::ecrSilent:
            return "websocket: nothing came from the ECR, not even a pong, within the time "
                   "limit";
        case errc::badBindAddress:
            return "listen: the bind address is not an IP address";
        case errc::upgradeRefused:
            return "websocket: the upgrade was refused";
        case errc::hostHeaderNotAllowed:
            return "websocket: the request's Host is not a name of this bridge (see "
                   "-allow-host)";
        case errc::keyMissing:
            return "websocket: the access key is missing (Authorization: Bearer or ?key=)";
        case errc::keyWrong:
            return "websocket: the access key is wrong";
        case errc::rateLimited:
            return "websocket: too many wrong access keys from this address, try again later";
        case errc::tooManyWaiting:
            return "websocket: too many upgrades wait for the session already";
        case errc::ecrNotReading:
            return "websocket: the ECR took nothing of a message within the time limit";
        case errc::bodyRefused:
            return "http: a request body is not taken here";
    }
    return nullptr;
}
}  // namespace

const boost::system::error_category& frontCategory() {
    static const util::TextCategory category("front", textOf);
    return category;
}

}  // namespace morva::front

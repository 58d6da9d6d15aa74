/*
 * Gives the errc values their texts through a Boost error category, so they travel in an
 * error_code like the library's own failures.
 */
#include "bridge/front/errors.hpp"

#include <string>

namespace front {

namespace {
class FrontCategory final : public boost::system::error_category {
  public:
    const char* name() const noexcept override { return "front"; }
    std::string message(int value) const override {
        switch (static_cast<errc>(value)) {
            case errc::badPort:
                return "listen: the WebSocket port is not a port number";
            case errc::originNotAllowed:
                return "websocket: the request's origin is not allowed";
        }
        // Reached by numbers outside errc, which an error_code can still carry.
        return "unknown error";
    }
};
}  // namespace

const boost::system::error_category& frontCategory() {
    // One shared instance, because categories without an id compare by address.
    static const FrontCategory category;
    return category;
}

}  // namespace front

#include "bridge/diag/errors.hpp"

#include <string>

namespace diag {

namespace {
class BridgeCategory final : public boost::system::error_category {
  public:
    const char* name() const noexcept override { return "morva"; }
    std::string message(int value) const override {
        switch (static_cast<errc>(value)) {
            case errc::busy:
                return "busy";
            case errc::notImplemented:
                return "notImplemented";
            case errc::disconnection:
                return "disconnection";
            case errc::writeError:
                return "write error";
            case errc::connectionTimeout:
                return "connection timeout";
            case errc::deviceNotFound:
                return "device not found";
            case errc::timeout:
                return "timeout";
            case errc::portNotOpen:
                return "port is not open";
            case errc::noSession:
                return "no ECR session has been opened";
        }
        return "unknown error";
    }
};
}  // namespace

const boost::system::error_category& bridgeCategory() {
    static const BridgeCategory category;
    return category;
}

}  // namespace diag

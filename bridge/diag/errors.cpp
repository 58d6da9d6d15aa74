#include "bridge/diag/errors.hpp"

#include "util/error_category.hpp"

namespace morva::bridge {

namespace {
const char* textOf(int value) {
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
    return nullptr;
}
}  // namespace

const boost::system::error_category& bridgeCategory() {
    static const util::TextCategory category("morva", textOf);
    return category;
}

}  // namespace morva::bridge

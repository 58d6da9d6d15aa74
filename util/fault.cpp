#include "util/fault.hpp"

namespace morva::util {

std::string describeFault(const std::exception_ptr& fault) {
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown fault";
    }
}

}  // namespace morva::util

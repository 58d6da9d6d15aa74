#include "bridge/process/process.hpp"

#include "bridge/diag/errors.hpp"

namespace bridge {

boost::asio::awaitable<boost::system::error_code> process(records::jsonEntity, std::string,
                                                          ProcessContext&) {
    co_return diag::errc::notImplemented;
}

}  // namespace bridge

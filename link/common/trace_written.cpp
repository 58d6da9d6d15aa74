#include "link/common/trace_written.hpp"

#include "util/net.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>

namespace morva::link {

asio::awaitable<void> traceWritten(asio::any_io_executor executor, const diag::Tracer& tracer,
                                   std::string_view bytes,
                                   std::function<void(const diag::TraceFaults&)> report) {
    auto written =
        std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
    // The writer thread only posts; the timer is touched on the io thread alone.
    const bool handed = tracer.traceInOrder(bytes, std::move(report), [written, executor] {
        asio::post(executor, [written] { written->cancel(); });
    });
    if (handed) {
        (void)co_await written->async_wait(asio::as_tuple(asio::use_awaitable));
    }
}

}  // namespace morva::link

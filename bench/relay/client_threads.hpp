#pragma once
// The client's two threads: one for the ECR's end, one for the terminal's, so that sending one
// way and receiving at the other do not share a core, and the client can keep up with a peer
// faster than itself. The main thread starts work on them and waits for its result.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <future>
#include <thread>

namespace relaybench {

class ClientThreads {
  public:
    ClientThreads();
    ~ClientThreads() { stop(); }
    ClientThreads(const ClientThreads&) = delete;
    ClientThreads& operator=(const ClientThreads&) = delete;

    boost::asio::io_context& ecr() { return ecr_; }
    boost::asio::io_context& terminal() { return terminal_; }
    void stop();

  private:
    boost::asio::io_context ecr_, terminal_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> ecrWork_,
        terminalWork_;
    std::thread ecrThread_, terminalThread_;
};

// Runs a coroutine on io's thread and waits for its result.
template <class T>
T runOn(boost::asio::io_context& io, boost::asio::awaitable<T> task) {
    std::promise<T> done;
    auto result = done.get_future();
    boost::asio::co_spawn(io, std::move(task), [&done](std::exception_ptr e, T value) {
        if (e) {
            done.set_exception(e);
        } else {
            done.set_value(std::move(value));
        }
    });
    return result.get();
}

// Runs a function on io's thread and waits for it; everything io had queued before runs first.
template <class F>
auto callOn(boost::asio::io_context& io, F f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    boost::asio::post(io, [&task] { task(); });
    return result.get();
}

}  // namespace relaybench

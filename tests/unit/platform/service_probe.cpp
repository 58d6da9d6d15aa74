// A program under the service host, for the process-level test: says when it is started,
// stopped, and when run has returned.

#include "platform/service_host.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <cstdio>

namespace {

class Probe final : public morva::platform::ServiceProgram {
  public:
    explicit Probe(boost::asio::io_context& io) : io_(io) {}
    boost::system::error_code Start() override {
        // Said from the io_context, so "started" means the host is running it.
        boost::asio::post(io_, [] {
            std::printf("started\n");
            std::fflush(stdout);
        });
        return {};
    }
    boost::system::error_code Stop() override {
        std::printf("stopped\n");
        std::fflush(stdout);
        return {};
    }

  private:
    boost::asio::io_context& io_;
};

}  // namespace

int main() {
    boost::asio::io_context io;
    Probe probe(io);
    boost::system::error_code ec;
    auto service = morva::platform::makeService(probe, {"Tarnel", "Tarnel", "test"}, ec);
    if (ec) {
        return 3;
    }
    auto result = service->run(io);
    std::printf("run returned: %s\n", result ? result.message().c_str() : "ok");
    return 0;
}

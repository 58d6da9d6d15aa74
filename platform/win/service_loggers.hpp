#pragma once
// The two loggers of the service host: the console in an interactive run, the event log
// under the Service Control Manager.

#include "platform/service_host.hpp"

#include <memory>
#include <string>

namespace morva::platform::win {

// "E: ", the time of day and the text on standard error, as one write.
class ConsoleLogger final : public ServiceLogger {
  public:
    boost::system::error_code error(std::string_view text) override;
};

// An error entry with event identifier 3 under the given source.
class EventLogLogger final : public ServiceLogger {
  public:
    static std::unique_ptr<EventLogLogger> open(const std::string& source,
                                                boost::system::error_code& ec);
    ~EventLogLogger() override;
    EventLogLogger(const EventLogLogger&) = delete;
    EventLogLogger& operator=(const EventLogLogger&) = delete;

    boost::system::error_code error(std::string_view text) override;

  private:
    explicit EventLogLogger(void* source) : source_(source) {}
    void* source_;
};

}  // namespace morva::platform::win

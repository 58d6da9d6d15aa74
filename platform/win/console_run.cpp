#include "platform/win/console_run.hpp"

#include <windows.h>
#include <boost/asio/executor_work_guard.hpp>
#include <mutex>

namespace morva::platform::win {

namespace {

// The console calls its handlers on a thread of its own, with no context argument.
std::mutex interruptMutex;
boost::asio::io_context* interruptTarget = nullptr;

BOOL WINAPI onConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    std::lock_guard lock(interruptMutex);
    if (interruptTarget != nullptr) {
        interruptTarget->stop();
    }
    return TRUE;
}

class InterruptWatch {
  public:
    explicit InterruptWatch(boost::asio::io_context& io) {
        std::lock_guard lock(interruptMutex);
        interruptTarget = &io;
    }
    ~InterruptWatch() {
        if (installed_) {
            ::SetConsoleCtrlHandler(onConsoleControl, FALSE);
        }
        std::lock_guard lock(interruptMutex);
        interruptTarget = nullptr;
    }
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    boost::system::error_code install() {
        if (!::SetConsoleCtrlHandler(onConsoleControl, TRUE)) {
            return {static_cast<int>(::GetLastError()), boost::system::system_category()};
        }
        installed_ = true;
        return {};
    }

  private:
    bool installed_ = false;
};

}  // namespace

boost::system::error_code runInteractive(boost::asio::io_context& io, ServiceProgram& program) {
    // Before the handler exists: an interrupt that comes during Start must not be undone.
    io.restart();
    InterruptWatch watch(io);
    if (auto ec = watch.install()) {
        return ec;
    }
    // io runs until the interrupt, whether or not the program has work queued.
    auto work = boost::asio::make_work_guard(io);
    if (auto ec = program.Start()) {
        return ec;
    }
    io.run();
    return program.Stop();
}

}  // namespace morva::platform::win

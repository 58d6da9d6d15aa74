#include "platform/win/scm_run.hpp"

#include "platform/win/wide_text.hpp"
#include "util/net.hpp"

#include <windows.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace morva::platform::win {

namespace {

using boost::system::error_code;

error_code lastError() {
    return {static_cast<int>(::GetLastError()), boost::system::system_category()};
}

// Service-specific exit codes the manager shows for a failed start or stop.
constexpr DWORD startFailedExit = 1;
constexpr DWORD stopFailedExit = 2;
constexpr DWORD pendingWaitHintMs = 10000;
// The dispatcher returns once the manager has seen the stopped state.
constexpr DWORD dispatcherJoinMs = 5000;

// Shared by the io thread, the dispatcher's thread (which runs the control handler) and the
// thread the dispatcher starts for ServiceMain.
class ScmSession {
  public:
    ScmSession(asio::io_context& io, ServiceProgram& program, std::wstring name,
               std::optional<DWORD> refusal)
        : io_(io),
          program_(program),
          name_(std::move(name)),
          refusal_(refusal),
          mainMayReturn_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~ScmSession() {
        if (mainMayReturn_ != nullptr) {
            ::CloseHandle(mainMayReturn_);
        }
    }
    ScmSession(const ScmSession&) = delete;
    ScmSession& operator=(const ScmSession&) = delete;

    asio::io_context& io() { return io_; }
    const std::wstring& name() const { return name_; }

    // ServiceMain's thread.
    void attach(SERVICE_STATUS_HANDLE handle) {
        std::lock_guard lock(mutex_);
        statusHandle_ = handle;
    }
    void waitUntilDone() const {
        if (mainMayReturn_ != nullptr) {
            ::WaitForSingleObject(mainMayReturn_, INFINITE);
        }
    }

    // The control handler.
    void requestStop(const char* reason) {
        if (report(SERVICE_STOP_PENDING, 0, SERVICE_RUNNING)) {
            {
                std::lock_guard lock(mutex_);
                stopReason_ = reason;
            }
            io_.stop();
        }
    }
    void reportAgain() {
        std::lock_guard lock(mutex_);
        if (statusHandle_ != nullptr) {
            ::SetServiceStatus(statusHandle_, &status_);
        }
    }

    // The io thread, from here on.
    void begin() {
        if (refusal_) {
            fail({}, *refusal_);
            return;
        }
        report(SERVICE_START_PENDING, 0);
        if (error_code ec = program_.Start()) {
            fail(ec, startFailedExit);
            return;
        }
        started_ = true;
        report(SERVICE_RUNNING, 0);
    }
    void fail(error_code ec, DWORD exitCode = 0) {
        if (!failure_) {
            failure_ = ec;
            exitCode_ = exitCode;
        }
        io_.stop();
    }
    void dispatcherEnded(error_code ec) {
        if (ec) {
            fail(ec);
        } else {
            // The manager let go of us without a stop control.
            std::lock_guard lock(mutex_);
            stopReason_ = "the service manager let go";
            io_.stop();
        }
    }
    // A failure ends the process next: the manager learns of it now, for nothing runs after.
    void stoppedBy(DWORD exitCode) { report(SERVICE_STOPPED, exitCode); }
    std::string stopReason() {
        std::lock_guard lock(mutex_);
        return stopReason_;
    }

    // After io has stopped: Stop if Start was called, then the stopped state, after which
    // the manager may end the process at any time.
    error_code finish() {
        error_code result = failure_;
        if (started_) {
            started_ = false;
            if (error_code ec = program_.Stop()) {
                if (!result) {
                    result = ec;
                    exitCode_ = stopFailedExit;
                }
            }
        }
        report(SERVICE_STOPPED, exitCode_);
        release();
        return result;
    }
    void abandon() {
        report(SERVICE_STOPPED, 0, 0, ERROR_EXCEPTION_IN_SERVICE);
        release();
    }

  private:
    // Moves to `state` (only from `from` when that is given) and tells the manager; false when
    // there was no move.
    bool report(DWORD state, DWORD specificExit, DWORD from = 0, DWORD win32Exit = NO_ERROR) {
        std::lock_guard lock(mutex_);
        if (statusHandle_ == nullptr || (from != 0 && status_.dwCurrentState != from)) {
            return false;
        }
        const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
        status_.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        status_.dwCurrentState = state;
        status_.dwControlsAccepted =
            state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
        status_.dwWin32ExitCode = specificExit != 0 ? ERROR_SERVICE_SPECIFIC_ERROR : win32Exit;
        status_.dwServiceSpecificExitCode = specificExit;
        status_.dwCheckPoint = pending ? status_.dwCheckPoint + 1 : 0;
        status_.dwWaitHint = pending ? pendingWaitHintMs : 0;
        // A manager that misses one report still gets the next one; nothing to do about it.
        ::SetServiceStatus(statusHandle_, &status_);
        return true;
    }
    void release() {
        if (mainMayReturn_ != nullptr) {
            ::SetEvent(mainMayReturn_);
        }
    }

    asio::io_context& io_;
    ServiceProgram& program_;
    const std::wstring name_;
    const std::optional<DWORD> refusal_;
    HANDLE mainMayReturn_;

    std::mutex mutex_;
    SERVICE_STATUS_HANDLE statusHandle_ = nullptr;
    SERVICE_STATUS status_{};
    std::string stopReason_;

    bool started_ = false;
    error_code failure_;
    DWORD exitCode_ = 0;
};

// ServiceMain gets no context argument: the session of the one run in progress.
std::mutex currentMutex;
std::shared_ptr<ScmSession> currentSession;

DWORD WINAPI onControl(DWORD control, DWORD, LPVOID, LPVOID context) {
    auto* session = static_cast<ScmSession*>(context);
    switch (control) {
        case SERVICE_CONTROL_STOP:
            session->requestStop("stop control");
            return NO_ERROR;
        case SERVICE_CONTROL_SHUTDOWN:
            session->requestStop("system shutdown");
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE:
            session->reportAgain();
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI serviceMain(DWORD, LPWSTR*) {
    std::shared_ptr<ScmSession> session;
    {
        std::lock_guard lock(currentMutex);
        session = currentSession;
    }
    if (!session) {
        return;
    }
    SERVICE_STATUS_HANDLE handle =
        ::RegisterServiceCtrlHandlerExW(session->name().c_str(), onControl, session.get());
    if (handle == nullptr) {
        error_code ec = lastError();
        asio::post(session->io(), [session, ec] { session->fail(ec); });
        return;
    }
    session->attach(handle);
    asio::post(session->io(), [session] { session->begin(); });
    // Returning now would be allowed, but the control handler and the status belong to this
    // service until it has reported the stopped state.
    session->waitUntilDone();
}

DWORD WINAPI dispatcherThread(LPVOID parameter) {
    std::unique_ptr<std::shared_ptr<ScmSession>> owned(
        static_cast<std::shared_ptr<ScmSession>*>(parameter));
    std::shared_ptr<ScmSession> session = *owned;
    SERVICE_TABLE_ENTRYW table[] = {
        {const_cast<LPWSTR>(session->name().c_str()), serviceMain},
        {nullptr, nullptr},
    };
    error_code ec;
    if (!::StartServiceCtrlDispatcherW(table)) {
        ec = lastError();
    }
    asio::post(session->io(), [session, ec] { session->dispatcherEnded(ec); });
    return 0;
}

}  // namespace

error_code runUnderServiceManager(asio::io_context& io, ServiceProgram& program,
                                  const std::string& name, ScmRunEnd& end,
                                  std::optional<DWORD> refusal) {
    io.restart();
    auto session = std::make_shared<ScmSession>(io, program, widen(name), refusal);
    {
        std::lock_guard lock(currentMutex);
        currentSession = session;
    }
    auto work = asio::make_work_guard(io);
    auto* parameter = new std::shared_ptr<ScmSession>(session);
    HANDLE dispatcher = ::CreateThread(nullptr, 0, dispatcherThread, parameter, 0, nullptr);
    if (dispatcher == nullptr) {
        error_code ec = lastError();
        delete parameter;
        std::lock_guard lock(currentMutex);
        currentSession.reset();
        return ec;
    }
    error_code result;
    try {
        io.run();
        result = session->finish();
    } catch (...) {
        session->abandon();
        ::CloseHandle(dispatcher);
        throw;
    }
    ::WaitForSingleObject(dispatcher, dispatcherJoinMs);
    ::CloseHandle(dispatcher);
    {
        std::lock_guard lock(currentMutex);
        currentSession.reset();
    }
    end.reason = session->stopReason();
    return result;
}

void reportStoppedNow(DWORD exitCode) {
    std::shared_ptr<ScmSession> session;
    {
        std::lock_guard lock(currentMutex);
        session = currentSession;
    }
    if (session) {
        session->stoppedBy(exitCode);
    }
}

}  // namespace morva::platform::win

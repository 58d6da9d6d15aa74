#include "platform/win/launch_kind.hpp"

#include <windows.h>

#include <tlhelp32.h>

#include <cwchar>

namespace morva::platform::win {

namespace {

class Snapshot {
  public:
    Snapshot() : handle_(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)) {}
    ~Snapshot() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle_);
        }
    }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    // Calls visit for every process until it returns true.
    template <class Visit>
    bool find(Visit visit) const {
        if (handle_ == INVALID_HANDLE_VALUE) {
            return false;
        }
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = ::Process32FirstW(handle_, &entry); more;
             more = ::Process32NextW(handle_, &entry)) {
            if (visit(entry)) {
                return true;
            }
        }
        return false;
    }

  private:
    HANDLE handle_;
};

// The manager starts every service process itself, from services.exe. Asking the dispatcher
// instead is no test: outside the manager it fails only after a long wait (ten seconds
// under Wine).
bool startedByServiceManager() {
    Snapshot snapshot;
    const DWORD self = ::GetCurrentProcessId();
    DWORD parent = 0;
    if (!snapshot.find([&](const PROCESSENTRY32W& e) {
            if (e.th32ProcessID != self) {
                return false;
            }
            parent = e.th32ParentProcessID;
            return true;
        })) {
        return false;
    }
    return snapshot.find([&](const PROCESSENTRY32W& e) {
        return e.th32ProcessID == parent && ::_wcsicmp(e.szExeFile, L"services.exe") == 0;
    });
}

// A logon at the desktop puts the INTERACTIVE group into the token; a console of our own
// (a remote shell, for one) also delivers Ctrl+C, which is all an interactive run needs.
bool interactiveSession() {
    if (::GetConsoleWindow() != nullptr) {
        return true;
    }
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID interactive = nullptr;
    if (!::AllocateAndInitializeSid(&ntAuthority, 1, SECURITY_INTERACTIVE_RID, 0, 0, 0, 0, 0, 0, 0,
                                    &interactive)) {
        return false;
    }
    BOOL member = FALSE;
    const BOOL checked = ::CheckTokenMembership(nullptr, interactive, &member);
    ::FreeSid(interactive);
    return checked && member;
}

}  // namespace

LaunchKind detectLaunch() {
    if (startedByServiceManager()) {
        return LaunchKind::serviceManager;
    }
    return interactiveSession() ? LaunchKind::interactive : LaunchKind::neither;
}

}  // namespace morva::platform::win

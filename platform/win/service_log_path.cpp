#include "platform/win/service_log_path.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

#include <string>

namespace morva::platform::win {

namespace {
boost::system::error_code lastError() {
    return {static_cast<int>(::GetLastError()), boost::system::system_category()};
}

// The folder for data of all users, C:\ProgramData on a standard installation.
std::filesystem::path programData(boost::system::error_code& ec) {
    PWSTR folder = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &folder);
    std::filesystem::path path;
    if (SUCCEEDED(result)) {
        path = folder;
    } else {
        ec = {static_cast<int>(HRESULT_CODE(result)), boost::system::system_category()};
    }
    ::CoTaskMemFree(folder);
    return path;
}

std::filesystem::path programStem(boost::system::error_code& ec) {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size =
            ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (size == 0) {
            ec = lastError();
            return {};
        }
        if (size < name.size()) {
            name.resize(size);
            return std::filesystem::path(name).stem();
        }
        name.resize(name.size() * 2);
    }
}
// The log and the trace hold the ECR's requests: a new folder is for the system, administrators and
// the account that made it (the service's), not for every user as the rest of ProgramData is. A
// folder that is already there keeps what it has.
boost::system::error_code makeLogFolder(const std::filesystem::path& folder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;OW)", SDDL_REVISION_1, &descriptor,
            nullptr)) {
        return lastError();
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    boost::system::error_code ec;
    if (!::CreateDirectoryW(folder.c_str(), &attributes) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
        ec = lastError();
    }
    ::LocalFree(descriptor);
    return ec;
}
}  // namespace

std::filesystem::path serviceDataFolder(boost::system::error_code& ec) {
    ec = {};
    std::filesystem::path folder = programData(ec);
    if (ec) {
        return {};
    }
    folder /= "morva";
    if ((ec = makeLogFolder(folder))) {
        return {};
    }
    return folder;
}

std::filesystem::path serviceLogPath(boost::system::error_code& ec) {
    std::filesystem::path folder = serviceDataFolder(ec);
    if (ec) {
        return {};
    }
    std::filesystem::path stem = programStem(ec);
    if (ec) {
        return {};
    }
    return folder / stem.replace_extension(".log");
}

boost::system::error_code enterServiceDataFolder() {
    boost::system::error_code ec;
    const std::filesystem::path folder = serviceDataFolder(ec);
    if (!ec && !::SetCurrentDirectoryW(folder.c_str())) {
        ec = lastError();
    }
    return ec;
}

}  // namespace morva::platform::win

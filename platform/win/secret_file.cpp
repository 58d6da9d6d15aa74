#include "platform/secret_file.hpp"

#include <windows.h>

#include <sddl.h>

namespace morva::platform {

namespace {
boost::system::error_code lastError() {
    return {static_cast<int>(::GetLastError()), boost::system::system_category()};
}

// SYSTEM and the Administrators only, nothing inherited from ProgramData's wider ACL.
constexpr const wchar_t* folderAcl = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
constexpr const wchar_t* fileAcl = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)";

class Descriptor {
  public:
    explicit Descriptor(const wchar_t* sddl) {
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                                    &descriptor_, nullptr)) {
            ec_ = lastError();
        }
    }
    ~Descriptor() { ::LocalFree(descriptor_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    boost::system::error_code error() const { return ec_; }
    SECURITY_ATTRIBUTES attributes() { return {sizeof(SECURITY_ATTRIBUTES), descriptor_, FALSE}; }

  private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    boost::system::error_code ec_;
};
}  // namespace

std::optional<std::string> secretFileExposure(const std::filesystem::path&) {
    return std::nullopt;
}

boost::system::error_code writeSecretFile(const std::filesystem::path& path,
                                          std::string_view content) {
    Descriptor folder(folderAcl);
    Descriptor file(fileAcl);
    if (folder.error() || file.error()) {
        return folder.error() ? folder.error() : file.error();
    }
    auto folderAttributes = folder.attributes();
    if (!::CreateDirectoryW(path.parent_path().c_str(), &folderAttributes) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
        return lastError();
    }
    // An existing file would keep its own ACL: a new one gets ours.
    if (!::DeleteFileW(path.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
        return lastError();
    }
    auto fileAttributes = file.attributes();
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, &fileAttributes, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return lastError();
    }
    boost::system::error_code ec;
    DWORD written = 0;
    if (!::WriteFile(handle, content.data(), static_cast<DWORD>(content.size()), &written,
                     nullptr) ||
        written != content.size()) {
        ec = lastError();
    }
    if (!::CloseHandle(handle) && !ec) {
        ec = lastError();
    }
    return ec;
}

}  // namespace morva::platform

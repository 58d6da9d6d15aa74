#include "platform/append_file.hpp"

#include "platform/win/wide_text.hpp"

#include <windows.h>

namespace morva::platform {

namespace {
boost::system::error_code lastError() {
    return {static_cast<int>(::GetLastError()), boost::system::system_category()};
}
HANDLE toHandle(long long h) {
    return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(h));
}
}  // namespace

AppendFile::~AppendFile() {
    if (isOpen()) {
        (void)close();
    }
}

boost::system::error_code AppendFile::open(const std::string& path) {
    // FILE_APPEND_DATA alone makes every write land at the end, as O_APPEND does. The wide
    // call: the name is UTF-8, which the ANSI call would read in the machine's code page.
    HANDLE h = ::CreateFileW(win::widen(path).c_str(), FILE_APPEND_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return lastError();
    }
    handle_ = static_cast<long long>(reinterpret_cast<INT_PTR>(h));
    return {};
}

boost::system::error_code AppendFile::write(std::string_view data) {
    if (!isOpen()) {
        return {ERROR_INVALID_HANDLE, boost::system::system_category()};
    }
    while (!data.empty()) {
        DWORD written = 0;
        DWORD chunk = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
        if (!::WriteFile(toHandle(handle_), data.data(), chunk, &written, nullptr)) {
            return lastError();
        }
        data.remove_prefix(written);
    }
    return {};
}

boost::system::error_code AppendFile::close() {
    if (!isOpen()) {
        return {};
    }
    HANDLE h = toHandle(handle_);
    handle_ = invalid;
    if (!::CloseHandle(h)) {
        return lastError();
    }
    return {};
}

}  // namespace morva::platform

// Windows serial port: \\.\COMn opened for overlapped I/O and driven by Asio's serial port
// on the io_context's completion port. The communication time-outs make a read return what
// has come: 1 ms of silence after a byte, or 1 ms per requested byte plus 1 ms in all.

#include "platform/serial_port.hpp"
#include "platform/serial_port_impl.hpp"

#include "platform/win/wide_text.hpp"
#include "util/net.hpp"

#include <windows.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace morva::platform {

using boost::system::error_code;

namespace {

error_code lastError() {
    return {static_cast<int>(::GetLastError()), boost::system::system_category()};
}

std::string devicePath(const std::string& name) {
    if (!name.empty() && name.front() == '\\') {
        return name;
    }
    return "\\\\.\\" + name;
}

// 115200 8N1, binary, no RTS/CTS, no DSR, no XON/XOFF; DTR raised and RTS low.
error_code applyLineSettings(HANDLE port) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(port, &dcb)) {
        return lastError();
    }
    dcb.BaudRate = CBR_115200;
    dcb.ByteSize = 8;
    dcb.StopBits = ONESTOPBIT;
    dcb.Parity = NOPARITY;
    dcb.fParity = FALSE;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!::SetCommState(port, &dcb)) {
        return lastError();
    }
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 1;
    timeouts.ReadTotalTimeoutMultiplier = 1;
    timeouts.ReadTotalTimeoutConstant = 1;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    if (!::SetCommTimeouts(port, &timeouts)) {
        return lastError();
    }
    return {};
}

// The DCB already asks for these lines; said once more directly for drivers that apply the
// DCB's line states only on a change. Adapters without modem lines (and a pseudo-terminal
// under Wine) refuse the calls: no reason to refuse the port.
void setModemLines(HANDLE port) {
    (void)::EscapeCommFunction(port, SETDTR);
    (void)::EscapeCommFunction(port, CLRRTS);
}

// A read ended by the time-outs completes with STATUS_TIMEOUT under Wine, which reaches us
// as ERROR_TIMEOUT; Windows itself reports it as a success. Either way it is a quiet line.
bool isReadTimeout(const error_code& ec) {
    return ec.category() == boost::system::system_category() &&
           (ec.value() == ERROR_TIMEOUT || ec.value() == WAIT_TIMEOUT);
}

}  // namespace

std::string serialPortPath(const std::string& name) {
    return devicePath(name);
}

// Windows refuses a port that another program holds; no group admits it.
std::string serialPortGroup(const std::string&) {
    return {};
}

error_code SerialPort::open(const std::string& name) {
    if (isOpen()) {
        return asio::error::already_open;
    }
    // No sharing: Windows then refuses a port that another program holds.
    HANDLE handle =
        ::CreateFileW(win::widen(devicePath(name)).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                      nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return lastError();
    }
    if (error_code ec = applyLineSettings(handle)) {
        ::CloseHandle(handle);
        return ec;
    }
    setModemLines(handle);
    error_code ec;
    impl_->device.assign(handle, ec);
    if (ec) {
        ::CloseHandle(handle);
        return ec;
    }
    return {};
}

asio::awaitable<std::pair<error_code, std::size_t>> SerialPort::read(asio::mutable_buffer buffer) {
    auto [ec, n] =
        co_await impl_->device.async_read_some(buffer, asio::as_tuple(asio::use_awaitable));
    if (isReadTimeout(ec)) {
        ec = {};
    }
    co_return std::pair{ec, n};
}

}  // namespace morva::platform

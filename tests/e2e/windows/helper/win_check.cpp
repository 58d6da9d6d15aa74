// Test driver for the Windows platform layer, run under Wine by tests/e2e/windows:
//   morva-win-check serial NAME ECHO_BYTES   open, quiet-line reads, echo, two concurrent writes
//   morva-win-check icmp HOST TIMEOUT_MS     one echo while a 100 ms ticker runs
//   morva-win-check icmp-client HOST COUNT TIMEOUT_MS [close]
//                                            COUNT echoes at once on one client, sent in one
//                                            burst once they all wait; with close, the client
//                                            is closed after the burst went out
//   morva-win-check service LOG [fail-start] the service host with a program that records
//                                            Start and Stop in LOG
//   morva-win-check interrogate NAME         asks the running service for its status
//   morva-win-check resources EXE            version, event 3, icon and manifest of EXE
//   morva-win-check rotate DIR               the service's log file, capped at 100 bytes in
//                                            3 files: lines 1 to 10, then 11 to 14 while
//                                            another handle holds the current file open
// Results are lines on standard output ("key: value"); the service writes to LOG because a
// service has no standard output.

#include "platform/icmp_echo.hpp"
#include "platform/rotating_log.hpp"
#include "platform/serial_port.hpp"
#include "platform/service_host.hpp"

#include <windows.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The flush sends each line out at once. Output to a pipe is otherwise held back in a buffer, and
// a driver that waits for a line such as "ready" would not see it in time.
void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string text(const error_code& ec) {
    return ec ? ec.message() : "ok";
}

// The cast cuts off fractions, so 1.9 ms is reported as 1.
long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// `task` is a function that returns the coroutine, not the coroutine itself. co_spawn keeps its
// own copy of that function until the coroutine ends, so the captures of a lambda passed here stay
// valid across its awaits.
template <class Awaitable>
void runToEnd(asio::io_context& io, Awaitable task) {
    std::exception_ptr failure;
    asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) { failure = e; });
    // Returns only when no work is left on `io`, which includes tasks the check spawned as
    // detached. An exception from the task is therefore stored first and thrown again after
    // everything else has run out.
    io.run();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// serial ------------------------------------------------------------------------------------

asio::awaitable<void> quietRead(morva::platform::SerialPort& port, std::size_t size) {
    // Whatever arrives during this read is counted but thrown away with the buffer, so bytes sent
    // before the "ready" line are not echoed.
    std::vector<char> buffer(size);
    auto start = Clock::now();
    auto [ec, n] = co_await port.read(asio::buffer(buffer));
    // `n`, the error and the elapsed time go into one line, which shows whether a silent line ends
    // the read with zero bytes or with an error, and after how long.
    say("quiet " + std::to_string(size) + ": n=" + std::to_string(n) + " ec=" + text(ec) +
        " ms=" + std::to_string(msSince(start)));
}

// `port` and `done` are references into the frame of serialCheck, which therefore must not end
// before both writers have counted themselves.
asio::awaitable<void> writeBlock(morva::platform::SerialPort& port, char fill, std::size_t size,
                                 int& done) {
    std::string block(size, fill);
    error_code ec = co_await port.write(asio::buffer(block));
    say(std::string("write ") + fill + ": " + text(ec));
    // Counted after a failed write too, otherwise the loop that waits for two writers would not
    // end.
    ++done;
}

// Gives the exit status: 2 when the port does not open, 3 when a read or write fails during the
// echo, 0 otherwise. `name` is taken by value so that the coroutine frame owns it across the
// awaits.
asio::awaitable<int> serialCheck(std::string name, std::size_t echoBytes) {
    auto executor = co_await asio::this_coro::executor;
    morva::platform::SerialPort port(executor);
    if (error_code ec = port.open(name)) {
        say("open: " + text(ec));
        co_return 2;
    }
    say("open: ok");
    // Tries the same name through a temporary port while the first is still open, and prints what
    // the platform answers. The temporary is gone at the end of the statement, before the reads
    // start.
    say(std::string("second open: ") + text(morva::platform::SerialPort(executor).open(name)));
    // Two sizes, a small and a large one, show whether the time a silent read takes depends on how
    // much was asked for.
    co_await quietRead(port, 10);
    co_await quietRead(port, 1024);
    say("ready");

    std::size_t echoed = 0;
    int reads = 0;
    std::vector<char> buffer(1024);
    // Whole reads are echoed, so the total may pass the target: with ECHO_BYTES 1500 and two reads
    // of 1024, the loop ends at 2048. With 0 the loop is skipped and the line below reports 0 in 0
    // reads.
    while (echoed < echoBytes) {
        auto [ec, n] = co_await port.read(asio::buffer(buffer));
        if (ec) {
            say("read: " + text(ec));
            co_return 3;
        }
        // Zero bytes without an error means that the line was silent for a while, not that it
        // ended. Such reads are left out of the count.
        if (n == 0) {
            continue;
        }
        ++reads;
        // The write is awaited before the next read, because both use the same buffer and a read
        // would overwrite bytes still being sent.
        if (error_code wec = co_await port.write(asio::buffer(buffer.data(), n))) {
            say("write: " + text(wec));
            co_return 3;
        }
        echoed += n;
    }
    say("echoed: " + std::to_string(echoed) + " in " + std::to_string(reads) + " reads");

    // Two writers at once: the port must put out one block after the other.
    int done = 0;
    asio::co_spawn(executor, writeBlock(port, 'A', 3000, done), asio::detached);
    asio::co_spawn(executor, writeBlock(port, 'B', 3000, done), asio::detached);
    asio::steady_timer poll(executor);
    // Waits on a timer instead of sleeping, so the io thread stays free to carry out the two
    // writes. The loop also keeps `port` and `done` alive for them, and the port is closed only
    // after both have finished.
    while (done < 2) {
        poll.expires_after(5ms);
        co_await poll.async_wait(asio::use_awaitable);
    }
    say("close: " + text(port.close()));
    say(std::string("open after close: ") + (port.isOpen() ? "yes" : "no"));
    co_return 0;
}

// icmp --------------------------------------------------------------------------------------

asio::awaitable<int> icmpCheck(std::string host, std::chrono::milliseconds timeout) {
    auto executor = co_await asio::this_coro::executor;
    // The echo must leave the io thread free: the ticker counts how often it got to run.
    int ticks = 0;
    bool finished = false;
    asio::co_spawn(
        executor,
        [&]() -> asio::awaitable<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor);
            while (!finished) {
                timer.expires_after(100ms);
                co_await timer.async_wait(asio::use_awaitable);
                ++ticks;
            }
        },
        asio::detached);
    auto start = Clock::now();
    morva::platform::EchoResult r = co_await morva::platform::echoOnce(host, timeout);
    // Taken right after the echo resumes, before any output, so that printing does not count as
    // waiting time.
    const long long ms = msSince(start);
    finished = true;
    say("prepare: " + text(r.prepareError));
    say(std::string("sent: ") + (r.sent ? "1" : "0"));
    say(std::string("answered: ") + (r.answered ? "1" : "0"));
    say("ms: " + std::to_string(ms));
    // The timer is set again after each tick, so an echo that waits 1000 ms lets about ten ticks
    // through, while a blocked io thread gives hardly any.
    say("ticks: " + std::to_string(ticks));
    // An echo that was not answered is a result like any other: it shows in the lines above, not
    // in the exit status.
    co_return 0;
}

// Each of the `count` echoes adds one to `ended`, either here when it cannot be prepared or in its
// own coroutine when its wait returns. The check goes on once `ended` equals `count`.
asio::awaitable<int> icmpClientCheck(std::string host, int count, std::chrono::milliseconds timeout,
                                     bool closeEarly) {
    auto executor = co_await asio::this_coro::executor;
    morva::platform::EchoClient client(executor);
    client.setHost(host);
    int sent = 0;
    int answered = 0;
    int ended = 0;
    // Serves as an event, not a clock: it never expires by itself, and the last echo to end wakes
    // the waiter by cancelling it.
    asio::steady_timer allEnded(executor, Clock::time_point::max());
    auto start = Clock::now();
    // As the link does: every echo prepared and waiting, then the burst handed over in one
    // send.
    std::vector<std::shared_ptr<morva::platform::EchoClient::Echo>> burst;
    for (int i = 0; i < count; ++i) {
        auto prepared = co_await client.prepare(timeout);
        if (!prepared.echo) {
            say("prepare: " + text(prepared.failure.prepareError));
            say("socket: " + text(prepared.failure.socketError));
            // An echo that was not prepared gets no coroutine, so it is counted as ended here;
            // without this the total could not reach `count`.
            ++ended;
            continue;
        }
        burst.push_back(prepared.echo);
        // `echo` is copied into the lambda because `prepared` is gone after this turn of the loop.
        // The rest is captured by reference, which holds because this function does not return
        // before every echo has ended.
        asio::co_spawn(
            executor,
            [&, echo = prepared.echo]() -> asio::awaitable<void> {
                morva::platform::EchoResult r = co_await client.wait(echo);
                sent += r.sent ? 1 : 0;
                answered += r.answered ? 1 : 0;
                if (++ended == count) {
                    allEnded.cancel();
                }
            },
            asio::detached);
    }
    // The coroutines spawned above are queued on the same executor ahead of this post, so each has
    // reached its wait before the burst goes out.
    co_await asio::post(executor, asio::use_awaitable);
    client.send(burst);
    // Gives up only the references held here; each waiting coroutine has its own shared pointer to
    // its echo.
    burst.clear();
    if (closeEarly) {
        // Runs after every echo above has been handed over and waits.
        co_await asio::post(executor, asio::use_awaitable);
        // The waits still have to return after the close, since the lines below are printed only
        // when all echoes have ended.
        client.close();
    }
    // When all echoes have already ended, nobody is left to cancel the timer and the wait would
    // last forever; this also covers a COUNT of 0. as_tuple turns the cancellation into a returned
    // error instead of an exception.
    if (ended < count) {
        co_await allEnded.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    say("sent: " + std::to_string(sent));
    say("answered: " + std::to_string(answered));
    say("ms: " + std::to_string(msSince(start)));
    co_return 0;
}

// service -----------------------------------------------------------------------------------

class Journal {
  public:
    explicit Journal(std::string path) : path_(std::move(path)) {}
    // Opens and closes the file for each line, so the line is in the file when the call returns
    // and a reader can follow a running service. Binary append keeps the line end a single line
    // feed. If the file cannot be opened, the line goes to standard output only.
    void add(const std::string& line) const {
        say(line);
        if (std::FILE* f = std::fopen(path_.c_str(), "ab")) {
            std::fputs((line + "\n").c_str(), f);
            std::fclose(f);
        }
    }

  private:
    std::string path_;
};

// Holds only references to `io` and the journal, so both have to outlive it; serviceCheck declares
// them first for that reason.
class CheckProgram final : public morva::platform::ServiceProgram {
  public:
    CheckProgram(asio::io_context& io, const Journal& journal, bool failStart)
        : io_(io), journal_(journal), failStart_(failStart) {}

    error_code Start() override {
        journal_.add("Start");
        // Where relative names such as trace.log land.
        std::error_code cwdError;
        // This overload reports failure through `cwdError` instead of throwing, in which case the
        // line ends after the colon.
        journal_.add("working directory: " + std::filesystem::current_path(cwdError).string());
        // The two lines above are recorded before the failure, so the log shows that Start was
        // reached even when it is told to fail.
        if (failStart_) {
            return boost::system::errc::make_error_code(
                boost::system::errc::no_such_file_or_directory);
        }
        // Proof that the program's tasks run on io while the host waits for a stop.
        asio::co_spawn(
            io_,
            [this]() -> asio::awaitable<void> {
                asio::steady_timer timer(io_, 50ms);
                co_await timer.async_wait(asio::use_awaitable);
                journal_.add("task ran");
            },
            asio::detached);
        return {};
    }
    // Only records the call: apart from the 50 ms task there is no work to end.
    error_code Stop() override {
        journal_.add("Stop");
        return {};
    }

  private:
    asio::io_context& io_;
    const Journal& journal_;
    bool failStart_;
};

// Exit status 2 means that no service object could be made. Once there is one the status is 0, and
// how the run went stands only in the journal.
int serviceCheck(const std::string& logPath, bool failStart) {
    Journal journal(logPath);
    asio::io_context io;
    CheckProgram program(io, journal, failStart);
    morva::platform::ServiceConfig config{"Tarnel", "Tarnel", "Dravenko generic POS driver."};
    error_code ec;
    auto service = morva::platform::makeService(program, config, ec);
    if (!service) {
        journal.add("makeService: " + text(ec));
        return 2;
    }
    // A missing logger does not stop the check: its error is recorded, the service runs anyway,
    // and only the final report is left out.
    morva::platform::ServiceLogger* logger = service->logger(ec);
    journal.add("logger: " + text(ec));
    // Gets the same `io` that Start spawns its task on, so "task ran" appears in the journal only
    // if the host really runs it.
    ec = service->run(io);
    journal.add("run: " + text(ec));
    journal.add("stop reason: " + service->stopReason());
    if (logger != nullptr) {
        journal.add("report: " + text(logger->error("run ended: " + text(ec))));
    }
    return 0;
}

// What `sc` under Wine cannot send: the interrogate control, answered by the service itself.
int interrogate(const std::string& name) {
    // Asks for no more rights than needed: connecting to the manager here, and only interrogation
    // on the service below.
    SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        say("manager: " + std::to_string(::GetLastError()));
        return 2;
    }
    // Each char becomes one wide character, so the name has to be plain ASCII.
    std::wstring wide(name.begin(), name.end());
    SC_HANDLE service = ::OpenServiceW(manager, wide.c_str(), SERVICE_INTERROGATE);
    int status = 0;
    if (service == nullptr) {
        say("service: " + std::to_string(::GetLastError()));
        status = 2;
    } else {
        SERVICE_STATUS current{};
        if (::ControlService(service, SERVICE_CONTROL_INTERROGATE, &current)) {
            // Both are the raw Windows numbers: a running service prints state 4, and the accepted
            // controls are a sum of flag bits.
            say("state: " + std::to_string(current.dwCurrentState));
            say("accepted: " + std::to_string(current.dwControlsAccepted));
        } else {
            say("interrogate: " + std::to_string(::GetLastError()));
            status = 3;
        }
        ::CloseServiceHandle(service);
    }
    ::CloseServiceHandle(manager);
    return status;
}

// rotate ------------------------------------------------------------------------------------

// 32 bytes, as the process log writes a line.
std::string logLine(int n) {
    // 20 bytes of date and time with their spaces, 5 of "Line ", 6 digits and the line feed make
    // the 32. Three lines are 96 bytes and fit under the cap of 100; a fourth would make 128.
    char line[64];
    std::snprintf(line, sizeof line, "2021/01/27 14:05:09 Line %06d\n", n);
    return line;
}

int rotateCheck(const std::string& dir) {
    morva::platform::RotatingLog log(std::filesystem::path(dir) / "bridge.log", {100, 3});
    say("open: " + text(log.open()));
    auto writeLines = [&](int first, int last) {
        for (int n = first; n <= last; ++n) {
            // Only failures are printed, and the loop goes on after one, so the output shows
            // exactly which lines were refused.
            if (auto ec = log.write(logLine(n))) {
                say("write " + std::to_string(n) + ": " + text(ec));
            }
        }
    };
    writeLines(1, 10);
    // A reader such as a "tail" that shares reading and writing but not deleting: the file
    // cannot be renamed while it is open.
    HANDLE reader =
        ::CreateFileW(log.path().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    say(std::string("reader: ") + (reader == INVALID_HANDLE_VALUE ? "failed" : "ok"));
    writeLines(11, 14);
    if (reader != INVALID_HANDLE_VALUE) {
        ::CloseHandle(reader);
    }
    say("done: ok");
    return 0;
}

// UTF-16 to UTF-8 for the lines on standard output.
std::string utf8(const wchar_t* text) {
    // With length -1 the count includes the closing zero: a text of one two-byte character gives
    // 3, and the string gets 2 bytes. The second call writes that zero onto the string's own
    // terminator. A failed conversion gives 0 and so an empty string.
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<std::size_t>(n - 1) : 0, '\0');
    if (n > 1) {
        ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    }
    return out;
}

// An .exe's resources as Windows reads them: the version (Explorer's details), event 3 of
// its message table with an insertion string (what Event Viewer shows), the icon that its
// group names, the manifest's active code page.
int resourcesCheck(const std::string& exe) {
    const std::wstring path(exe.begin(), exe.end());
    DWORD ignored = 0;
    // The size is 0 when the file has no version block, which leaves the vector empty. The
    // pointers that VerQueryValueW hands out below point into this vector, so they are not freed
    // and hold only as long as it lives.
    std::vector<char> version(::GetFileVersionInfoSizeW(path.c_str(), &ignored));
    if (version.empty() ||
        !::GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(version.size()),
                               version.data())) {
        say("version: none");
    } else {
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT size = 0;
        if (::VerQueryValueW(version.data(), L"\\", reinterpret_cast<void**>(&fixed), &size)) {
            // Each 32-bit half packs two 16-bit numbers: 0x00010002 in the upper half prints as
            // 1.2.
            say("file version: " + std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                std::to_string(LOWORD(fixed->dwFileVersionLS)));
        }
        for (const wchar_t* name : {L"ProductVersion", L"FileDescription", L"OriginalFilename"}) {
            // The strings are looked up in this one language block only, and a name that is
            // missing there prints no line.
            const std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
            wchar_t* value = nullptr;
            if (::VerQueryValueW(version.data(), key.c_str(), reinterpret_cast<void**>(&value),
                                 &size)) {
                say(utf8(name) + ": " + utf8(value));
            }
        }
    }
    // Loaded as data: the resources can be read, but none of the program's code runs.
    HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr,
                                      LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) {
        say("load: " +
            text(error_code(static_cast<int>(::GetLastError()), boost::system::system_category())));
        return 1;
    }
    // The array has one entry, so the message text may use no insertion beyond %1. The Cyrillic
    // part shows whether text outside ASCII comes through whole.
    const wchar_t* insert[] = {L"Cannot connect to 192.0.2.1:2000: Превышен таймаут"};
    wchar_t* message = nullptr;
    // With the allocate flag the function creates the buffer itself and stores its address in
    // `message`, hence the cast of a pointer to the pointer; LocalFree releases it. The array flag
    // makes the last argument a plain array instead of a va_list.
    if (::FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                             FORMAT_MESSAGE_ARGUMENT_ARRAY,
                         module, 3, 0, reinterpret_cast<LPWSTR>(&message), 0,
                         reinterpret_cast<va_list*>(const_cast<wchar_t**>(insert))) != 0) {
        std::string line = utf8(message);
        // Message table texts usually end in a line break, which would split the "key: value"
        // line.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        say("event 3: " + line);
        ::LocalFree(message);
    } else {
        say("event 3: none");
    }
    if (HRSRC group = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14))) {
        auto* bytes = static_cast<PBYTE>(::LockResource(::LoadResource(module, group)));
        // Picks the icon of the group that suits 32 by 32 best and prints its id; 0 means that
        // none was found.
        say("icon: " +
            std::to_string(::LookupIconIdFromDirectoryEx(bytes, TRUE, 32, 32, LR_DEFAULTCOLOR)));
    } else {
        say("icon: none");
    }
    if (HRSRC manifest = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        const char* bytes =
            static_cast<const char*>(::LockResource(::LoadResource(module, manifest)));
        // Resource bytes have no closing zero, so the length must come from SizeofResource. The
        // copy also holds after the module is freed.
        const std::string text(bytes, ::SizeofResource(module, manifest));
        // The tag is searched without its ">" because it may carry attributes. For
        // "<activeCodePage>UTF-8</activeCodePage>" at is 0, start 15 and end 21, which leaves 21 -
        // 15 - 1 = 5 characters, "UTF-8". Without the tag all three are npos and no substring is
        // taken.
        const auto at = text.find("<activeCodePage");
        const auto start = text.find('>', at);
        const auto end = text.find('<', start);
        say("active code page: " + (at == std::string::npos
                                        ? std::string("none")
                                        : text.substr(start + 1, end - start - 1)));
    }
    ::FreeLibrary(module);
    return 0;
}

int usage() {
    say("usage: morva-win-check serial NAME ECHO_BYTES | icmp HOST TIMEOUT_MS | icmp-client HOST "
        "COUNT TIMEOUT_MS [close] | service LOG [fail-start] | interrogate NAME | rotate DIR | "
        "resources EXE");
    return 64;
}

}  // namespace

// The first argument picks the check and the count must fit it, the check's own name included;
// anything else ends in the usage text with status 64. The coroutine checks hand their result over
// through `status`, read only after runToEnd has returned.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return usage();
    }
    asio::io_context io;
    int status = 0;
    if (args[0] == "serial" && args.size() == 3) {
        runToEnd(io, [&]() -> asio::awaitable<void> {
            status = co_await serialCheck(args[1], std::stoul(args[2]));
        });
        return status;
    }
    if (args[0] == "icmp" && args.size() == 3) {
        runToEnd(io, [&]() -> asio::awaitable<void> {
            status = co_await icmpCheck(args[1], std::chrono::milliseconds(std::stol(args[2])));
        });
        return status;
    }
    // A fifth argument other than "close" is accepted and leaves the client open; the service
    // check treats its optional word the same way.
    if (args[0] == "icmp-client" && (args.size() == 4 || args.size() == 5)) {
        runToEnd(io, [&]() -> asio::awaitable<void> {
            status = co_await icmpClientCheck(args[1], std::stoi(args[2]),
                                              std::chrono::milliseconds(std::stol(args[3])),
                                              args.size() == 5 && args[4] == "close");
        });
        return status;
    }
    if (args[0] == "service" && (args.size() == 2 || args.size() == 3)) {
        return serviceCheck(args[1], args.size() == 3 && args[2] == "fail-start");
    }
    if (args[0] == "interrogate" && args.size() == 2) {
        return interrogate(args[1]);
    }
    if (args[0] == "rotate" && args.size() == 2) {
        return rotateCheck(args[1]);
    }
    if (args[0] == "resources" && args.size() == 2) {
        return resourcesCheck(args[1]);
    }
    return usage();
}

/*
 * Boots one Wine prefix for the whole test program, runs Windows programs in it and clears it away
 * afterwards. The first call of session() checks the tools and builds the WineSession; a failure
 * is kept as text for skipReason() and is not tried again. The constructor sets WINEPREFIX and its
 * companions in this process's own environment, which the shell commands it starts then inherit,
 * so it must come before any use of the prefix. endSession() destroys the session, whose
 * destructor stops the server before removing what the server left in the temporary directory.
 */
#include "tests/e2e/windows/wine_session.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace winetest {

namespace {

std::unique_ptr<WineSession> current;
std::string reason;
// A null current cannot tell "not tried yet" from "failed", so the attempt is recorded apart.
bool tried = false;

// The name goes into the shell command unquoted, so it must be a plain word.
bool onPath(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string quoted(const fs::path& path) {
    std::string text = "'";
    for (char c : path.string()) {
        if (c == '\'') {
            // A quote cannot be escaped inside single quotes: this closes them, adds an escaped
            // quote and opens them again, so it's becomes 'it'\''s'.
            text += "'\\''";
        } else {
            text += c;
        }
    }
    return text + "'";
}

// Wine keeps its server's socket in <temp>/wine-XXXXXX/server-<device>-<inode of the prefix>
// and leaves it when the server ends: removed here so that test runs do not pile them up.
void removeServerDirectory(const fs::path& prefix) {
    struct stat info {};
    // The name is built from the prefix's device and inode, so the prefix must still exist here.
    if (::stat(prefix.c_str(), &info) != 0) {
        return;
    }
    char name[64];
    // Both numbers are in hex: device 0x803 and inode 0x1a2b give server-803-1a2b. The longest
    // result takes 41 bytes with its end, so 64 are enough.
    std::snprintf(name, sizeof name, "server-%llx-%llx",
                  static_cast<unsigned long long>(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    std::error_code ec;
    for (fs::directory_iterator it(fs::temp_directory_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path dir = it->path();
        std::error_code ignored;
        if (dir.filename().string().starts_with("wine-") && fs::exists(dir / name, ignored)) {
            fs::remove_all(dir / name, ignored);
            fs::remove(dir, ignored);  // only when nothing else is left in it
            return;
        }
    }
}

}  // namespace

fs::path windowsBinary(const std::string& relative) {
    return fs::path(MORVA_WINDOWS_BIN_DIR) / relative;
}

fs::path termSim() {
    return MORVA_TERM_SIM;
}

std::string windowsPath(const fs::path& unixPath) {
    // An absolute path brings its own leading slash, so /tmp/x/../a becomes Z:\tmp\a.
    std::string text = "Z:" + fs::absolute(unixPath).lexically_normal().string();
    for (char& c : text) {
        if (c == '/') {
            c = '\\';
        }
    }
    return text;
}

// prefix_ is derived from root_, so root_ must stay declared before it.
WineSession::WineSession() : root_("morva-wine"), prefix_(root_.path() / "prefix") {
    // Headless and quiet; no Mono or Gecko installers while the prefix is made.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("WINEPREFIX", prefix_.c_str(), 1);
    ::setenv("WINEDEBUG", "-all", 1);
    ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    fs::create_directories(prefix_);
    auto started = std::chrono::steady_clock::now();
    // The server and the prefix's own services (services.exe...) get files, not our pipes.
    // The server outlives every gap between two Wine processes of the tests, and still ends
    // by itself a minute after a test program that died before its wineserver -k.
    const std::string log = quoted(root_.path() / "boot.log");
    // The server is started first with its 60 second persistence; the empty cmd run then makes
    // Wine fill the prefix.
    if (std::system(("wineserver -p60 </dev/null >>" + log + " 2>&1").c_str()) != 0 ||
        std::system(("wine cmd /c exit </dev/null >>" + log + " 2>&1").c_str()) != 0) {
        // No destructor runs for an object whose constructor throws, so the server has to be
        // stopped here.
        std::system("wineserver -k >/dev/null 2>&1");
        throw std::runtime_error("Wine did not start a prefix; see " +
                                 (root_.path() / "boot.log").string());
    }
    bootTime_ = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
}

WineSession::~WineSession() {
    // Ends every process of the prefix, services included, and the server.
    std::system("wineserver -k >/dev/null 2>&1 </dev/null");
    // Runs in the destructor's body because root_, which holds the prefix, is destroyed only after
    // it.
    removeServerDirectory(prefix_);
}

RunResult WineSession::run(const std::vector<std::string>& args,
                           std::chrono::milliseconds timeout) const {
    testsupport::Process process({"wine", args, {}, root_.path()});
    RunResult result;
    auto status = process.waitExit(timeout);
    if (!status) {
        // After a timeout the code stays -1, and the output gathered so far is still returned.
        process.kill();
    } else if (status->exited) {
        result.code = status->code;
    }
    result.out = process.out();
    result.err = process.err();
    return result;
}

std::unique_ptr<testsupport::Process> WineSession::start(const fs::path& program,
                                                         const std::vector<std::string>& args,
                                                         const fs::path& workingDir) const {
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), args.begin(), args.end());
    return std::make_unique<testsupport::Process>(testsupport::ProcessOptions{
        "wine", all, {}, workingDir.empty() ? root_.path() : workingDir});
}

// The caller does not own the pointer. After endSession() it is null for good, since tried stays
// set.
WineSession* session() {
    if (!tried) {
        tried = true;
        if (!onPath("wine") || !onPath("wineserver")) {
            reason = "wine is not installed (make deps)";
        } else {
            try {
                current = std::make_unique<WineSession>();
                std::fprintf(stderr, "Wine prefix %s ready in %lld ms\n", current->prefix().c_str(),
                             static_cast<long long>(current->bootTime().count()));
            } catch (const std::exception& e) {
                reason = e.what();
            }
        }
    }
    return current.get();
}

const std::string& skipReason() {
    return reason;
}

void endSession() {
    current.reset();
}

bool icmpAvailable() {
    // A raw socket needs privileges, while Linux grants the datagram kind by group, so either one
    // is enough.
    for (int type : {SOCK_RAW, SOCK_DGRAM}) {
        int fd = ::socket(AF_INET, type, IPPROTO_ICMP);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
    }
    return false;
}

bool waitForPath(const fs::path& path, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::error_code ec;
    // The path is looked up before the clock, so a zero timeout still checks once. A link whose
    // target is missing counts as absent.
    while (!fs::exists(path, ec)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

}  // namespace winetest

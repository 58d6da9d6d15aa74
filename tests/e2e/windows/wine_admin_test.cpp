// The Windows programs as an administrator of a Russian till sees them, under Wine with
// LC_ALL=ru_RU.UTF-8 (Wine's ANSI code page is then cp1251, so a text that is not UTF-8
// shows): system error texts as UTF-8, a service whose start fails (wrong address, bad
// arguments, port busy) with the cause in its log and the reason's exit code at the service
// manager, the service's working directory, a program whose name is not ASCII, and the
// resources Explorer and Event Viewer read.
//
// What Wine cannot show: Event Viewer (Wine keeps no event log; the message table is read
// with FormatMessage instead, as Event Viewer does) and the recovery actions after a stop
// with an exit code (Wine keeps no failure actions; the installer's custom action is checked
// in wine_msi_test).

#include "tests/e2e/windows/expect_lines.hpp"
#include "tests/e2e/windows/term_sim.hpp"
#include "tests/e2e/windows/wine_session.hpp"
#include "tests/support/free_port.hpp"
#include "tests/support/log_lines.hpp"
#include "tests/support/trace_text.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <clocale>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace winetest;
using namespace std::string_literals;

// Before the prefix is made (first use of session()): Wine takes its code pages from the
// locale it starts in.
const bool russianLocale = [] {
    if (std::setlocale(LC_ALL, "ru_RU.UTF-8") == nullptr) {
        return false;
    }
    std::setlocale(LC_ALL, "C");
    ::setenv("LC_ALL", "ru_RU.UTF-8", 1);
    return true;
}();

#define REQUIRE_RUSSIAN()                                                               \
    do {                                                                                \
        if (!russianLocale) {                                                           \
            GTEST_SKIP() << "the locale ru_RU.UTF-8 is missing (scripts/deps.sh test)"; \
        }                                                                               \
    } while (false)

const std::string serviceKey = "HKLM\\System\\CurrentControlSet\\Services\\Tarnel";
const fs::path dataFolder() {
    return session()->prefix() / "drive_c/ProgramData/morva";
}

// Whether text is well-formed UTF-8 (no cp1251 byte such as 0xD4 standing alone).
bool validUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80         ? 1
                                   : (c >> 5) == 6  ? 2
                                   : (c >> 4) == 14 ? 3
                                   : (c >> 3) == 30 ? 4
                                                    : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// Wine's sc may write nothing into a pipe: its output through a file.
std::string sc(const std::vector<std::string>& args) {
    const fs::path out = session()->scratch() / "sc-output.txt";
    std::vector<std::string> all{"-c", "out=$1; shift; exec wine sc \"$@\" >\"$out\" 2>&1", "sh",
                                 out.string()};
    all.insert(all.end(), args.begin(), args.end());
    testsupport::Process process({"sh", all, {}, session()->scratch().path()});
    if (!process.waitExit(60s)) {
        process.kill();
    }
    std::string text = fileText(out);
    fs::remove(out);
    return text;
}

// A service "Tarnel" for this command line, started with net start, whose result is given
// (a service that stops before it runs makes net start fail); the caller deletes it.
RunResult startService(const std::string& commandLine) {
    EXPECT_TRUE(eventually(
        [] {
            return session()->run({"sc", "query", "Tarnel"}).code != 0;
        },
        20s))
        << "an earlier Tarnel is still registered";
    auto created =
        session()->run({"sc", "create", "Tarnel", "binPath=", commandLine, "start=", "demand"});
    EXPECT_EQ(created.code, 0) << created.out << created.err;
    return session()->run({"net", "start", "Tarnel"});
}

void deleteService() {
    auto deleted = session()->run({"sc", "delete", "Tarnel"});
    EXPECT_EQ(deleted.code, 0) << deleted.out << deleted.err;
}

// The lines the log got after `before` bytes, once `last` is among them.
std::vector<std::string> linesUntil(const fs::path& log, std::size_t before,
                                    const std::string& last, std::chrono::milliseconds timeout) {
    eventually([&] { return fileText(log).find(last, before) != std::string::npos; }, timeout);
    const std::string text = fileText(log);
    return linesOf(text.size() > before ? text.substr(before) : "");
}

int indexOf(const std::vector<std::string>& lines, const std::string& text) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (testsupport::isLogLine(lines[i], text)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// sc query's state and exit codes, e.g. {"STATE", "1  STOPPED"}.
std::map<std::string, std::string> queryFields() {
    std::map<std::string, std::string> fields;
    std::istringstream lines(sc({"query", "Tarnel"}));
    for (std::string line; std::getline(lines, line);) {
        const auto colon = line.find(" : ");
        if (colon == std::string::npos) {
            continue;
        }
        std::string key = line.substr(0, colon);
        key.erase(0, key.find_first_not_of(" \t"));
        key.erase(key.find_last_not_of(' ') + 1);
        std::string value = line.substr(colon + 3);
        value.erase(value.find_last_not_of(" \r") + 1);
        fields[key] = value;
    }
    return fields;
}

TEST(WineTexts, SystemErrorTextsAreUtf8InARussianLocale) {
    REQUIRE_RUSSIAN();
    WINE_TEST_REQUIRE(usbExe());
    // COM7 is no port of this prefix: Wine's "file not found", in Russian.
    auto r = session()->run({usbExe().string(), "-p", "7"});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_TRUE(validUtf8(r.out)) << r.out;
    EXPECT_TRUE(validUtf8(r.err)) << r.err;
    EXPECT_NE(r.out.find("Port COM7 (\\\\.\\COM7): Файл не найден\n"), std::string::npos) << r.out;
    const std::vector<std::string> logged = linesOf(r.err);
    ASSERT_EQ(logged.size(), 2u) << r.err;
    EXPECT_TRUE(testsupport::isLogLine(logged[0], "port.Open: Файл не найден")) << logged[0];
    EXPECT_TRUE(testsupport::isLogLine(logged[1], "Device not found")) << logged[1];
}

TEST(WineTexts, AFileNameThatIsNotAsciiOpens) {
    REQUIRE_RUSSIAN();
    WINE_TEST_REQUIRE(traceExe());
    const std::string record = R"({"method":"PingDevice","step":0})";
    session()->scratch().write("трасса.log", testsupport::traceRecordText(
                                                 "2021-01-27 14:05:09 PM Jan Wed", record + "\0"s));
    auto r =
        session()->run({traceExe().string(), windowsPath(session()->scratch() / "трасса.log")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "2021-01-27 14:05:09 PM Jan Wed ECR->terminal " + record + "\r\n") << r.err;
}

// The failure the issue came from: a wrong address. Its cause, which a console shows on
// standard output, is in the log in its place; the manager has the stop and its code.
TEST(WineFailedStart, WrongAddressLogsTheCauseAndStopsWithTerminalNotFound) {
    REQUIRE_RUSSIAN();
    WINE_TEST_REQUIRE(ethExe());
    const fs::path log = dataFolder() / "morva-json-eth.log";
    const std::size_t before = fileText(log).size();
    // No route to a documentation address: every attempt fails until the 15 s limit.
    auto started = startService(windowsPath(ethExe()) + " -ip 192.0.2.1 -port 2000");
    EXPECT_EQ(started.code, 0) << started.out << started.err;
    const std::string stop = "Service stop: terminal not found (exit code 11)";
    const auto lines = linesUntil(log, before, stop, 60s);
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        EXPECT_TRUE(testsupport::hasLogPrefix(line)) << line;
    }
    const int start =
        indexOf(lines, "Service start: morva-json-eth version " MORVA_VERSION
                       " build " MORVA_BUILD_ID ", arguments: -ip 192.0.2.1 -port 2000");
    const int timeout = indexOf(lines, "Timeout error");
    int cause = -1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(" Cannot connect to 192.0.2.1:2000: ") == 19) {
            cause = static_cast<int>(i);
            break;
        }
    }
    const int detection = indexOf(lines, "Device detection error: connection timeout");
    EXPECT_EQ(start, 0) << fileText(log);
    EXPECT_EQ(cause, timeout + 1) << "the cause follows its first fixed line\n" << fileText(log);
    EXPECT_GT(detection, cause) << fileText(log);
    EXPECT_EQ(indexOf(lines, stop), static_cast<int>(lines.size()) - 1) << fileText(log);
    EXPECT_TRUE(validUtf8(fileText(log)));

    const auto state = queryFields();
    EXPECT_EQ(state.at("STATE"), "1  STOPPED");
    EXPECT_EQ(state.at("WIN32_EXIT_CODE"), "1066  (0x42a)");
    EXPECT_EQ(state.at("SERVICE_EXIT_CODE"), "11  (0xb)");
    deleteService();
}

// A command line the program refuses, and a WebSocket port another program holds: each has
// its line in the log and its own exit code at the manager.
TEST(WineFailedStart, BadArgumentsAndABusyPortHaveTheirOwnCodes) {
    REQUIRE_RUSSIAN();
    WINE_TEST_REQUIRE(ethExe(), termSim());
    const fs::path log = dataFolder() / "morva-json-eth.log";
    std::size_t before = fileText(log).size();
    // Stopped before it ran: net start says it could not start it.
    (void)startService(windowsPath(ethExe()) + " -ip 127.0.0.1 -nosuch 1");
    auto lines = linesUntil(log, before, "Service stop:", 30s);
    ASSERT_GE(lines.size(), 4u) << fileText(log);
    EXPECT_TRUE(testsupport::isLogLine(lines[1], "option is not defined: -nosuch")) << lines[1];
    EXPECT_TRUE(testsupport::isLogLine(lines[2], "Usage of morva-json-eth:")) << lines[2];
    EXPECT_TRUE(testsupport::isLogLine(lines.back(), "Service stop: bad arguments (exit code 10)"))
        << lines.back();
    EXPECT_TRUE(eventually([] { return queryFields()["SERVICE_EXIT_CODE"] == "10  (0xa)"; }, 10s))
        << sc({"query", "Tarnel"});
    EXPECT_EQ(queryFields()["STATE"], "1  STOPPED");
    deleteService();

    if (!icmpAvailable()) {
        GTEST_SKIP() << noIcmpReason;
    }
    auto sim = TermSim::tcp();
    // Held here while the service starts: its WebSocket port is taken.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    const std::uint16_t wsp = ntohs(address.sin_port);
    before = fileText(log).size();
    auto started = startService(windowsPath(ethExe()) + " -ip 127.0.0.1 -port " +
                                std::to_string(sim->port()) + " -wsp " + std::to_string(wsp));
    EXPECT_EQ(started.code, 0) << started.out << started.err;
    lines = linesUntil(log, before, "Service stop:", 60s);
    ::close(holder);
    ASSERT_GE(lines.size(), 3u) << fileText(log);
    EXPECT_GE(indexOf(lines, "Socket waiting connection on * : " + std::to_string(wsp)), 0)
        << fileText(log);
    EXPECT_TRUE(testsupport::isLogLine(lines.back(), "Service stop: port busy (exit code 12)"))
        << fileText(log);
    EXPECT_TRUE(eventually([] { return queryFields()["SERVICE_EXIT_CODE"] == "12  (0xc)"; }, 10s))
        << sc({"query", "Tarnel"});
    deleteService();
}

// A program renamed with Cyrillic letters keeps its log under its own name. (The working
// directory of a service and of a console run: wine_platform_test's service host tests.)
TEST(WineServiceFiles, ANonAsciiProgramNameKeepsItsLogUnderThatName) {
    REQUIRE_RUSSIAN();
    WINE_TEST_REQUIRE(ethExe());
    const fs::path renamed = session()->scratch() / "мост.exe";
    fs::copy_file(ethExe(), renamed, fs::copy_options::overwrite_existing);
    // A port that nothing listens on: refused at once.
    const std::uint16_t refusing = testsupport::freeTcpPort();
    auto started =
        startService(windowsPath(renamed) + " -ip 127.0.0.1 -port " + std::to_string(refusing));
    EXPECT_EQ(started.code, 0) << started.out << started.err;
    const fs::path log = dataFolder() / "мост.log";
    const auto lines = linesUntil(log, 0, "Service stop:", 30s);
    ASSERT_FALSE(lines.empty()) << "no " << log;
    // Wine's Russian text for a refused connection, as UTF-8.
    EXPECT_GE(indexOf(lines, "Device detection error: Соединение отвергнуто"), 0) << fileText(log);
    EXPECT_TRUE(
        testsupport::isLogLine(lines.back(), "Service stop: terminal not found (exit code 11)"));
    for (const auto& entry : fs::directory_iterator(dataFolder())) {
        EXPECT_TRUE(validUtf8(entry.path().filename().string())) << entry.path();
    }
    deleteService();
}

// What Explorer's details and Event Viewer read from the programs, as Windows reads it.
TEST(WineResources, VersionEventTextIconAndManifest) {
    WINE_TEST_REQUIRE(checkExe(), ethExe(), usbExe(), traceExe());
    const std::map<std::string, std::pair<fs::path, std::string>> programs = {
        {"morva-json-eth",
         {ethExe(), "Bridge between the ECR and a payment terminal on the network"}},
        {"morva-json-usb",
         {usbExe(), "Bridge between the ECR and a payment terminal on a serial port"}},
        {"morva-trace", {traceExe(), "Reader of the bridge trace file"}},
    };
    for (const auto& [name, program] : programs) {
        auto r = session()->run({checkExe().string(), "resources", windowsPath(program.first)});
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        std::map<std::string, std::string> f;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            if (auto colon = line.find(": "); colon != std::string::npos) {
                f[line.substr(0, colon)] = line.substr(colon + 2);
            }
        }
        EXPECT_EQ(f["file version"], MORVA_MSI_VERSION ".0") << name;
        EXPECT_EQ(f["ProductVersion"], MORVA_MSI_VERSION " build " MORVA_BUILD_ID) << name;
        EXPECT_EQ(f["FileDescription"], program.second) << name;
        EXPECT_EQ(f["OriginalFilename"], name + ".exe");
        EXPECT_EQ(f["event 3"], "Cannot connect to 192.0.2.1:2000: Превышен таймаут") << name;
        EXPECT_EQ(f["icon"], "1") << name;
        EXPECT_EQ(f["active code page"], "UTF-8") << name;
    }
}

}  // namespace

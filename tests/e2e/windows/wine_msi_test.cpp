// The Windows installer: its tables as built (the recovery actions among them, which Wine
// does not carry out), then under Wine msiexec /i with the service's properties, the
// service "Tarnel" started with net start serving the page and "/echo" against the terminal
// simulator and keeping its log, and msiexec /x removing service and files. And the zip's
// service scripts, run by Wine's cmd.

#include "tests/e2e/windows/expect_lines.hpp"
#include "tests/e2e/windows/term_sim.hpp"
#include "tests/e2e/windows/wine_session.hpp"
#include "tests/support/free_port.hpp"
#include "tests/support/http_get.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/ws_client.hpp"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace winetest;

const fs::path msiFile = MORVA_MSI;
const fs::path zipFile = MORVA_ZIP;
const fs::path stageDir = MORVA_STAGE;

bool onPath(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// `program args...` with standard output and error in a file, read back: Wine's sc and reg
// may write nothing into a pipe.
RunResult runToFile(const std::string& program, const std::vector<std::string>& args,
                    const fs::path& workingDir = {}) {
    static const testsupport::TempDir outputs("morva-msi-test");
    const fs::path out = outputs / "run-output.txt";
    std::vector<std::string> all{"-c", "out=$1; shift; exec \"$@\" >\"$out\" 2>&1", "sh",
                                 out.string(), program};
    all.insert(all.end(), args.begin(), args.end());
    testsupport::Process process({"sh", all, {}, workingDir});
    RunResult result;
    if (auto status = process.waitExit(120s); status && status->exited) {
        result.code = status->code;
    } else {
        process.kill();
    }
    result.out = fileText(out);
    fs::remove(out);
    return result;
}

RunResult wine(const std::vector<std::string>& args, const fs::path& workingDir = {}) {
    return runToFile("wine", args, workingDir);
}

// The command lines of the processes that run in this session's prefix (the wineserver and
// the Windows programs, services among them), one a line.
std::string prefixProcesses() {
    const std::string mark = "WINEPREFIX=" + session()->prefix().string();
    std::string lines;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::istringstream variables(fileText(entry.path() / "environ"));
        bool ours = false;
        for (std::string variable; !ours && std::getline(variables, variable, '\0');) {
            ours = variable == mark;
        }
        if (ours) {
            std::string command = fileText(entry.path() / "cmdline");
            std::replace(command.begin(), command.end(), '\0', ' ');
            lines += entry.path().filename().string() + ": " + command + "\n";
        }
    }
    return lines;
}

// `msiexec action package /qn properties...` with a verbose log (into `log`, or a file of
// its own in the scratch directory): /qn shows nothing, so when it fails its log's last lines
// follow its output in `out` (no log at all: msiexec never ran), and what else still runs in
// the prefix (another installer, a service, the server).
RunResult msiexec(const std::string& action, const fs::path& package,
                  const std::vector<std::string>& properties, fs::path log = {}) {
    static int count = 0;
    if (log.empty()) {
        log = session()->scratch() / ("msiexec-" + std::to_string(++count) + ".log");
    }
    std::vector<std::string> args = {"msiexec", action, windowsPath(package),
                                     "/qn",     "/l*v", windowsPath(log)};
    args.insert(args.end(), properties.begin(), properties.end());
    RunResult result = wine(args);
    if (result.code != 0) {
        const std::vector<std::string> lines = linesOf(fileText(log));
        result.out += "\nmsiexec " + action + " ended with " + std::to_string(result.code) +
                      "; the end of its log " + log.string() + ":\n";
        if (lines.empty()) {
            result.out += "(none)\n";
        }
        for (std::size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i) {
            result.out += lines[i] + "\n";
        }
        result.out += "Processes in the prefix now:\n" + prefixProcesses();
    }
    return result;
}

// One table of the MSI as msiinfo exports it: the rows after the three header lines, each
// split at its tabs.
std::vector<std::vector<std::string>> msiTable(const std::string& table) {
    auto exported = runToFile("msiinfo", {"export", msiFile.string(), table});
    EXPECT_EQ(exported.code, 0) << exported.out;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> lines = linesOf(exported.out);
    for (std::size_t i = 3; i < lines.size(); ++i) {
        std::string line = lines[i];
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos;
             start = tab + 1) {
            fields.push_back(line.substr(start, tab - start));
        }
        fields.push_back(line.substr(start));
        rows.push_back(fields);
    }
    return rows;
}

// The rows of a table keyed by their first field.
std::map<std::string, std::vector<std::string>> byKey(
    const std::vector<std::vector<std::string>>& rows) {
    std::map<std::string, std::vector<std::string>> keyed;
    for (const auto& row : rows) {
        keyed[row.at(0)] = row;
    }
    return keyed;
}

TEST(MsiTables, ServiceRecoveryAndPropertiesAsBuilt) {
    if (!fs::exists(msiFile)) {
        GTEST_SKIP() << msiFile << " is missing (make msi)";
    }
    if (!onPath("msiinfo")) {
        GTEST_SKIP() << "msiinfo is missing (make deps)";
    }
    using Row = std::vector<std::string>;
    const auto services = msiTable("ServiceInstall");
    ASSERT_EQ(services.size(), 1u);
    // Own process (16), automatic start (2), normal error control (1), LocalSystem.
    EXPECT_EQ(services[0],
              (Row{"TarnelService", "Tarnel", "Tarnel", "16", "2", "1", "", "", "LocalSystem", "",
                   "[SERVICE_ARGS]", "EthProgram", "Dravenko generic POS driver."}));
    // Stop on install and uninstall (2 + 32), delete on uninstall (128), and wait.
    EXPECT_EQ(msiTable("ServiceControl"),
              (std::vector<Row>{{"TarnelControl", "Tarnel", "162", "", "1", "EthProgram"}}));

    // The recovery actions: sc.exe from the 64-bit system folder, deferred (1024), as the
    // installer's own account rather than the user's (2048), its exit status checked.
    auto actions = byKey(msiTable("CustomAction"));
    ASSERT_TRUE(actions.count("FindSc"));
    ASSERT_TRUE(actions.count("TarnelRecovery"));
    EXPECT_EQ(actions["FindSc"].at(1), "2099");  // 51: set a property
    EXPECT_EQ(actions["FindSc"].at(2), "ScExe");
    EXPECT_EQ(actions["FindSc"].at(3), "[System64Folder]sc.exe");
    EXPECT_EQ(actions["TarnelRecovery"].at(1), std::to_string(50 + 1024 + 2048));
    EXPECT_EQ(actions["TarnelRecovery"].at(2), "ScExe");
    EXPECT_EQ(actions["TarnelRecovery"].at(3),
              "failure Tarnel reset= 86400 actions= restart/5000/restart/5000/restart/30000");

    // The same also for a stop the program reports with an exit code: sc failureflag, its
    // result not checked (64), since Wine's sc has no such command.
    ASSERT_TRUE(actions.count("TarnelRecoveryOnStop"));
    EXPECT_EQ(actions["TarnelRecoveryOnStop"].at(1), std::to_string(50 + 64 + 1024 + 2048));
    EXPECT_EQ(actions["TarnelRecoveryOnStop"].at(2), "ScExe");
    EXPECT_EQ(actions["TarnelRecoveryOnStop"].at(3), "failureflag Tarnel 1");

    // The event source, its texts in the program; the options remembered for an upgrade;
    // the data folder with its ACL.
    std::map<std::string, std::string> eventSource;
    std::map<std::string, std::string> remembered;
    for (const auto& row : msiTable("Registry")) {
        EXPECT_EQ(row.at(1), "2") << "HKLM";
        if (row.at(5) == "EthProgram") {
            EXPECT_EQ(row.at(2),
                      "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Tarnel");
            eventSource[row.at(3)] = row.at(4);
        } else {
            EXPECT_EQ(row.at(5), "RememberedProperties");
            EXPECT_EQ(row.at(2), "Software\\Dravenko\\Morva");
            remembered[row.at(3)] = row.at(4);
        }
    }
    EXPECT_EQ(eventSource, (std::map<std::string, std::string>{{"EventMessageFile", "[#EthExe]"},
                                                               {"TypesSupported", "#7"}}));
    EXPECT_EQ(remembered,
              (std::map<std::string, std::string>{
                  {"KeyArgs", "[KEY_ARGS]"}, {"Options", "[OPTIONS]"}, {"TlsArgs", "[TLS_ARGS]"}}));
    EXPECT_EQ(msiTable("CreateFolder"), (std::vector<Row>{{"DATADIR", "DataFolder"}}));
    auto directories = byKey(msiTable("Directory"));
    EXPECT_EQ(directories["DATADIR"], (Row{"DATADIR", "CommonAppDataFolder", "morva"}));
    EXPECT_EQ(msiTable("MsiLockPermissionsEx"),
              (std::vector<Row>{{"DataFolderAcl", "DATADIR", "CreateFolder",
                                 "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", ""}}));

    auto sequence = byKey(msiTable("InstallExecuteSequence"));
    auto at = [&](const std::string& action) { return std::stoi(sequence.at(action).at(2)); };
    ASSERT_TRUE(sequence.count("TarnelRecovery") && sequence.count("FindSc"));
    EXPECT_EQ(sequence["TarnelRecovery"].at(1), "NOT REMOVE~=\"ALL\"");
    ASSERT_TRUE(sequence.count("TarnelRecoveryOnStop"));
    EXPECT_EQ(sequence["TarnelRecoveryOnStop"].at(1), "NOT REMOVE~=\"ALL\"");
    EXPECT_GT(at("TarnelRecoveryOnStop"), at("InstallServices"));
    EXPECT_LT(at("TarnelRecoveryOnStop"), at("InstallFinalize"));
    EXPECT_GT(at("FindSc"), at("CostFinalize"));
    EXPECT_LT(at("FindSc"), at("InstallInitialize"));
    EXPECT_GT(at("TarnelRecovery"), at("InstallServices"));
    EXPECT_LT(at("TarnelRecovery"), at("InstallFinalize"));
    // An upgrade removes the old version before it installs: the old uninstall must not
    // delete the service that the new version registers.
    EXPECT_GT(at("RemoveExistingProducts"), at("InstallInitialize"));
    EXPECT_LT(at("RemoveExistingProducts"), at("InstallFiles"));

    auto properties = byKey(msiTable("Property"));
    EXPECT_EQ(properties["TERMINAL_PORT"].at(1), "2000");
    EXPECT_EQ(properties["WS_PORT"].at(1), "3000");
    EXPECT_EQ(properties.count("TERMINAL_IP"), 0u) << "the address has no default";
    EXPECT_EQ(properties["SecureCustomProperties"].at(1),
              "WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;TERMINAL_IP;TERMINAL_PORT;WS_PORT;"
              "OPTIONS;KEY");
    EXPECT_EQ(properties["MsiHiddenProperties"].at(1), "KEY;WriteKeyFile");
    // The service's arguments: the three properties, then the key file and OPTIONS when given.
    EXPECT_EQ(actions["BaseArgs"].at(3), "-ip [TERMINAL_IP] -port [TERMINAL_PORT] -wsp [WS_PORT]");
    EXPECT_EQ(actions["AddKeyArgs"].at(3), "[SERVICE_ARGS] [KEY_ARGS]");
    EXPECT_EQ(actions["AddOptions"].at(3), "[SERVICE_ARGS] [OPTIONS]");
    // No quotes: ProgramData's path has no blank, and a remembered value loses a closing one.
    EXPECT_EQ(actions["KeyArgs"].at(3), "-key-file [CommonAppDataFolder]morva\\ecr.key");
    EXPECT_EQ(actions["WriteKeyFile"].at(1), std::to_string(50 + 1024 + 2048));
    EXPECT_EQ(sequence["WriteKeyFile"].at(1), "KEY AND NOT REMOVE~=\"ALL\"");
    EXPECT_GT(at("WriteKeyFile"), at("InstallFiles"));
    EXPECT_LT(at("AddOptions"), at("InstallServices"));
    // A value on the command line wins over the remembered one.
    EXPECT_LT(at("SaveOptions"), at("AppSearch"));
    EXPECT_GT(at("RestoreOptions"), at("AppSearch"));
    EXPECT_EQ(properties["ProductVersion"].at(1), MORVA_MSI_VERSION);

    std::vector<std::string> files;
    for (const auto& row : msiTable("File")) {
        files.push_back(row.at(2));
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"README.txt", "THIRD-PARTY-NOTICES.txt",
                                               "morva-json-eth.exe", "morva-json-usb.exe",
                                               "morva-key-file.exe", "morva-trace.exe"}));
}

TEST(WineMsi, WithoutATerminalAddressInstallsNothing) {
    WINE_TEST_REQUIRE(msiFile);
    auto refused = msiexec("/i", msiFile, {});
    // 1603, a fatal error during installation (here the launch condition), in the eight bits
    // of a Linux exit status.
    EXPECT_EQ(refused.code, 1603 % 256) << refused.out;
    EXPECT_FALSE(fs::exists(session()->prefix() / "drive_c/Program Files/Morva"));
    EXPECT_NE(wine({"reg", "query", "HKLM\\System\\CurrentControlSet\\Services\\Tarnel"}).code, 0);
}

TEST(WineMsi, InstallsTheServiceThatServesAndUninstallsIt) {
    WINE_TEST_REQUIRE(msiFile, termSim());
    if (!icmpAvailable()) {
        GTEST_SKIP() << noIcmpReason;
    }
    auto sim = TermSim::tcp({"--card-delay-ms", "50"});
    const std::uint16_t wsp = testsupport::freeTcpPort();
    const fs::path installLog = session()->scratch() / "install.log";
    const std::string serviceKey = "HKLM\\System\\CurrentControlSet\\Services\\Tarnel";

    auto installed =
        msiexec("/i", msiFile,
                {"TERMINAL_IP=127.0.0.1", "TERMINAL_PORT=" + std::to_string(sim->port()),
                 "WS_PORT=" + std::to_string(wsp)},
                installLog);
    ASSERT_EQ(installed.code, 0) << installed.out;
    // The recovery action ran and sc.exe reported success (Wine keeps no recovery actions);
    // the failure flag's ran too, whatever Wine's sc made of it.
    EXPECT_NE(fileText(installLog).find("TarnelRecovery. Return value 1."), std::string::npos)
        << fileText(installLog);
    EXPECT_NE(fileText(installLog).find(": TarnelRecoveryOnStop. Return value "), std::string::npos)
        << fileText(installLog);
    const std::string sourceKey =
        "HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Tarnel";
    auto source = wine({"reg", "query", sourceKey});
    ASSERT_EQ(source.code, 0) << source.out;
    EXPECT_NE(source.out.find(
                  "EventMessageFile    REG_SZ    C:\\Program Files\\Morva\\morva-json-eth.exe\r\n"),
              std::string::npos)
        << source.out;
    EXPECT_NE(source.out.find("TypesSupported    REG_DWORD    0x7\r\n"), std::string::npos)
        << source.out;
    // The data folder, before the service ever ran.
    EXPECT_TRUE(fs::is_directory(session()->prefix() / "drive_c/ProgramData/morva"));

    const fs::path folder = session()->prefix() / "drive_c/Program Files/Morva";
    for (const char* name : {"morva-json-eth.exe", "morva-json-usb.exe", "morva-trace.exe",
                             "README.txt", "THIRD-PARTY-NOTICES.txt"}) {
        // Not EXPECT_EQ: a mismatch of two programs would print both whole.
        EXPECT_TRUE(fileText(folder / name) == fileText(stageDir / name))
            << name << " differs from the staged file (an installer older than the programs?)";
    }
    auto key = wine({"reg", "query", serviceKey});
    ASSERT_EQ(key.code, 0) << key.out;
    // Windows quotes the program's path in the image path; Wine's installer leaves it bare.
    const std::string program = "C:\\Program Files\\Morva\\morva-json-eth.exe";
    const std::string arguments = " -ip 127.0.0.1 -port " + std::to_string(sim->port()) + " -wsp " +
                                  std::to_string(wsp) + "\r\n";
    EXPECT_TRUE(
        key.out.find("ImagePath    REG_SZ    " + program + arguments) != std::string::npos ||
        key.out.find("ImagePath    REG_SZ    \"" + program + "\"" + arguments) != std::string::npos)
        << key.out;
    EXPECT_NE(key.out.find("DisplayName    REG_SZ    Tarnel\r\n"), std::string::npos) << key.out;
    EXPECT_NE(key.out.find("Description    REG_SZ    Dravenko generic POS driver.\r\n"),
              std::string::npos)
        << key.out;
    EXPECT_NE(key.out.find("Start    REG_DWORD    0x2\r\n"), std::string::npos) << key.out;
    auto query = wine({"sc", "query", "Tarnel"});
    EXPECT_NE(query.out.find("SERVICE_NAME: Tarnel"), std::string::npos) << query.out;

    // Installed, not started: the service starts with Windows, or now by hand.
    auto started = wine({"net", "start", "Tarnel"});
    ASSERT_EQ(started.code, 0) << started.out;
    auto page = waitForPage(wsp, 60s);
    ASSERT_TRUE(page) << "no page on port " << wsp << "; terminal saw:\n" << sim->frames();
    EXPECT_NE(page->body.find("<html"), std::string::npos);
    auto ecr = connectEcr(wsp, 10s);
    ASSERT_TRUE(ecr) << "no WebSocket upgrade on port " << wsp;
    ASSERT_FALSE(ecr->sendText(
        R"({"method":"Purchase","step":0,"params":{"amount":"250","merchantId":"3"}})"));
    auto answer = sim->answer("Purchase", 1, 20s);
    ASSERT_TRUE(answer) << sim->process().err();
    auto message = ecr->receive(20s);
    ASSERT_FALSE(message.ec) << message.ec.message();
    EXPECT_EQ(message.data, *answer);
    ecr.reset();
    expectServiceLog(session()->prefix() / "drive_c/ProgramData/morva/morva-json-eth.log", wsp);

    // Uninstall stops the service, deletes it and removes the files; the log stays.
    auto removed = msiexec("/x", msiFile, {});
    ASSERT_EQ(removed.code, 0) << removed.out;
    EXPECT_TRUE(eventually([&] { return testsupport::httpGet(wsp, "/", 1s).ec.failed(); }, 10s));
    EXPECT_NE(wine({"reg", "query", serviceKey}).code, 0) << "the service is still registered";
    // The manager lets go of a deleted service once its process has gone.
    EXPECT_TRUE(eventually([] { return wine({"sc", "query", "Tarnel"}).code != 0; }, 20s));
    EXPECT_FALSE(fs::exists(folder)) << folder << " is still there";
    EXPECT_NE(wine({"reg", "query", sourceKey}).code, 0) << "the event source is still there";
    EXPECT_TRUE(fs::exists(session()->prefix() / "drive_c/ProgramData/morva/morva-json-eth.log"));
}

// The image path's arguments as reg query shows them, the program's path quoted or not.
bool imagePathArguments(const std::string& queried, const std::string& arguments) {
    const std::string program = "C:\\Program Files\\Morva\\morva-json-eth.exe";
    return queried.find("ImagePath    REG_SZ    " + program + " " + arguments + "\r\n") !=
               std::string::npos ||
           queried.find("ImagePath    REG_SZ    \"" + program + "\" " + arguments + "\r\n") !=
               std::string::npos;
}

TEST(WineMsi, OptionsAndTheKeyGoIntoTheServicesArgumentsAndSurviveAnUpgrade) {
    WINE_TEST_REQUIRE(msiFile, stageDir);
    const std::string serviceKey = "HKLM\\System\\CurrentControlSet\\Services\\Tarnel";
    const std::string key = "Msi-Key_0123456789abcdef";
    const fs::path installLog = session()->scratch() / "install-options.log";
    const std::string options = "-bind 127.0.0.1 -allow-origin https://pos.vendor.example";
    auto installed = msiexec(
        "/i", msiFile, {"TERMINAL_IP=127.0.0.1", "OPTIONS=" + options, "KEY=" + key}, installLog);
    ASSERT_EQ(installed.code, 0) << installed.out;
    const std::string keyArgs = "-key-file C:\\ProgramData\\morva\\ecr.key";
    const std::string arguments = "-ip 127.0.0.1 -port 2000 -wsp 3000 " + keyArgs + " " + options;
    auto queried = wine({"reg", "query", serviceKey});
    ASSERT_EQ(queried.code, 0) << queried.out;
    EXPECT_TRUE(imagePathArguments(queried.out, arguments)) << queried.out;
    const fs::path keyFile = session()->prefix() / "drive_c/ProgramData/morva/ecr.key";
    EXPECT_EQ(fileText(keyFile), key + "\r\n");
    // The key appears nowhere in the installer's log.
    const std::string log = fileText(installLog);
    EXPECT_FALSE(log.empty());
    // The key is in no line of the installer's log but one: Wine's dump of the properties at
    // the end, which leaves out MsiHiddenProperties' names on Windows but not under Wine.
    for (auto at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
        const auto start = log.rfind('\n', at) + 1;
        const std::string line = log.substr(start, log.find('\n', at) - start);
        EXPECT_EQ(line.rfind("Property(S): KEY = ", 0), 0u)
            << "the key is in the installer's log: " << line;
    }
    auto remembered = wine({"reg", "query", "HKLM\\Software\\Dravenko\\Morva"});
    EXPECT_NE(remembered.out.find("Options    REG_SZ    " + options + "\r\n"), std::string::npos)
        << remembered.out;
    EXPECT_EQ(remembered.out.find(key), std::string::npos) << remembered.out;

    // A newer version installed over it without OPTIONS and KEY keeps both.
    const fs::path newer = session()->scratch() / "newer.msi";
    auto built = runToFile("cmake", {"-DWIXL=wixl", "-DMSIBUILD=msibuild", "-DWXS=" MORVA_WXS,
                                     "-DSTAGE=" + stageDir.string(), "-DVERSION=99.0.0",
                                     "-DMSI=" + newer.string(), "-P", MORVA_MSI_SCRIPT});
    ASSERT_EQ(built.code, 0) << built.out;
    auto upgraded = msiexec("/i", newer, {"TERMINAL_IP=127.0.0.1"});
    ASSERT_EQ(upgraded.code, 0) << upgraded.out;
    queried = wine({"reg", "query", serviceKey});
    EXPECT_TRUE(imagePathArguments(queried.out, arguments)) << queried.out;
    EXPECT_EQ(fileText(keyFile), key + "\r\n");
    // Given again, a new value wins.
    const fs::path newest = session()->scratch() / "newest.msi";
    built = runToFile("cmake", {"-DWIXL=wixl", "-DMSIBUILD=msibuild", "-DWXS=" MORVA_WXS,
                                "-DSTAGE=" + stageDir.string(), "-DVERSION=99.1.0",
                                "-DMSI=" + newest.string(), "-P", MORVA_MSI_SCRIPT});
    ASSERT_EQ(built.code, 0) << built.out;
    auto changed = msiexec("/i", newest, {"TERMINAL_IP=127.0.0.1", "OPTIONS=-bind 127.0.0.2"});
    ASSERT_EQ(changed.code, 0) << changed.out;
    queried = wine({"reg", "query", serviceKey});
    EXPECT_TRUE(imagePathArguments(
        queried.out, "-ip 127.0.0.1 -port 2000 -wsp 3000 " + keyArgs + " -bind 127.0.0.2"))
        << queried.out;

    auto removed = msiexec("/x", newest, {});
    ASSERT_EQ(removed.code, 0) << removed.out;
    EXPECT_TRUE(eventually([] { return wine({"sc", "query", "Tarnel"}).code != 0; }, 20s));
}

TEST(WineMsi, TlsPropertiesGoIntoTheServicesArguments) {
    WINE_TEST_REQUIRE(msiFile, stageDir);
    struct Case {
        std::vector<std::string> properties;
        std::string arguments;
    };
    const std::vector<Case> cases = {
        {{"TLS_CERT=C:\\certs\\till 1.crt", "TLS_KEY=C:\\certs\\till 1.key"},
         "-ip 127.0.0.1 -port 2000 -wsp 3000 -tls-cert \"C:\\certs\\till 1.crt\" -tls-key "
         "\"C:\\certs\\till 1.key\""},
        {{"TLS_AUTO=1"}, "-ip 127.0.0.1 -port 2000 -wsp 3000 -tls-auto"},
        // A certificate without its key adds nothing.
        {{"TLS_CERT=C:\\certs\\till.crt"}, "-ip 127.0.0.1 -port 2000 -wsp 3000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::vector<std::string> properties = {"TERMINAL_IP=127.0.0.1"};
        properties.insert(properties.end(), c.properties.begin(), c.properties.end());
        auto installed = msiexec("/i", msiFile, properties);
        ASSERT_EQ(installed.code, 0) << installed.out;
        auto queried = wine({"reg", "query", "HKLM\\System\\CurrentControlSet\\Services\\Tarnel"});
        EXPECT_TRUE(imagePathArguments(queried.out, c.arguments)) << queried.out;
        auto removed = msiexec("/x", msiFile, {});
        ASSERT_EQ(removed.code, 0) << removed.out;
        EXPECT_TRUE(eventually([] { return wine({"sc", "query", "Tarnel"}).code != 0; }, 20s));
        // What an earlier install remembered goes with the uninstall.
        (void)wine({"reg", "delete", "HKLM\\Software\\Dravenko\\Morva", "/f"});
    }
}

TEST(WineZip, ServiceScriptsRegisterWithRecoveryAndRemove) {
    WINE_TEST_REQUIRE(zipFile);
    const fs::path unpacked = session()->scratch() / "zip with blank";
    fs::create_directories(unpacked);
    auto listed = runToFile("cmake", {"-E", "tar", "tf", zipFile.string()});
    ASSERT_EQ(listed.code, 0) << listed.out;
    std::vector<std::string> names = linesOf(listed.out);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"README.txt", "THIRD-PARTY-NOTICES.txt",
                                               "install-service.cmd", "morva-json-eth.exe",
                                               "morva-json-usb.exe", "morva-trace.exe",
                                               "uninstall-service.cmd"}));
    ASSERT_EQ(runToFile("cmake", {"-E", "tar", "xf", zipFile.string()}, unpacked).code, 0);
    const std::string notices = fileText(unpacked / "THIRD-PARTY-NOTICES.txt");
    EXPECT_NE(notices.find("Bootstrap 3.3.5"), std::string::npos);
    EXPECT_NE(notices.find("jQuery 2.1.4"), std::string::npos);
    // The TLS library linked into the programs, with its licence.
    EXPECT_NE(notices.find("OpenSSL 3.0."), std::string::npos);
    EXPECT_NE(notices.find("Apache License"), std::string::npos);
    // Windows line ends throughout the text files, for Notepad and for cmd.
    for (const char* name : {"README.txt", "THIRD-PARTY-NOTICES.txt", "install-service.cmd",
                             "uninstall-service.cmd"}) {
        const std::string text = fileText(unpacked / name);
        std::size_t bare = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            bare += text[i] == '\n' && (i == 0 || text[i - 1] != '\r');
        }
        EXPECT_EQ(bare, 0u) << name;
    }

    auto usage = wine({"cmd", "/c", windowsPath(unpacked / "install-service.cmd")});
    EXPECT_EQ(usage.code, 2) << usage.out;
    EXPECT_NE(usage.out.find("Usage: install-service.cmd TERMINAL_IP [TERMINAL_PORT] [WS_PORT]"),
              std::string::npos)
        << usage.out;

    const std::string serviceKey = "HKLM\\System\\CurrentControlSet\\Services\\Tarnel";
    auto installed =
        wine({"cmd", "/c", windowsPath(unpacked / "install-service.cmd"), "192.168.1.10", "2001"});
    ASSERT_EQ(installed.code, 0) << installed.out;
    auto key = wine({"reg", "query", serviceKey});
    ASSERT_EQ(key.code, 0) << key.out;
    // The path quoted (it has a blank), the defaults for what was not given.
    EXPECT_NE(
        key.out.find("ImagePath    REG_SZ    \"" + windowsPath(unpacked / "morva-json-eth.exe") +
                     "\" -ip 192.168.1.10 -port 2001 -wsp 3000\r\n"),
        std::string::npos)
        << key.out;
    EXPECT_NE(key.out.find("Description    REG_SZ    Dravenko generic POS driver.\r\n"),
              std::string::npos)
        << key.out;
    EXPECT_NE(key.out.find("Start    REG_DWORD    0x2\r\n"), std::string::npos) << key.out;

    const std::string sourceKey =
        "HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Tarnel";
    auto source = wine({"reg", "query", sourceKey});
    ASSERT_EQ(source.code, 0) << source.out;
    EXPECT_NE(source.out.find("EventMessageFile    REG_SZ    " +
                              windowsPath(unpacked / "morva-json-eth.exe") + "\r\n"),
              std::string::npos)
        << source.out;
    EXPECT_NE(source.out.find("TypesSupported    REG_DWORD    0x7\r\n"), std::string::npos)
        << source.out;

    auto removed = wine({"cmd", "/c", windowsPath(unpacked / "uninstall-service.cmd")});
    EXPECT_EQ(removed.code, 0) << removed.out;
    EXPECT_NE(wine({"reg", "query", sourceKey}).code, 0) << "the event source is still there";
    EXPECT_NE(wine({"reg", "query", serviceKey}).code, 0) << "the service is still registered";
    EXPECT_TRUE(eventually([] { return wine({"sc", "query", "Tarnel"}).code != 0; }, 20s));
}

}  // namespace

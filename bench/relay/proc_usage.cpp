/*
 * Reads CPU time and memory from the text files of /proc. treeUsage takes one snapshot of the
 * numbered directories through readStat, finds the descendants of a pid by their parent ids, and
 * adds memory from each status file through statusKb. Nothing is kept between calls, so a caller
 * that wants the usage of an interval subtracts two results.
 */
#include "bench/relay/proc_usage.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace relaybench {

namespace {

// USER_HZ, the unit of /proc's times, which Linux keeps at 100 whatever the kernel's tick.
constexpr double ticksPerSecond = 100;

struct StatLine {
    int ppid = 0;
    long ticks = 0;
};

// Returns false when the file cannot be read or is too short, as when a process ends between the
// directory listing and this read; out is then untouched.
bool readStat(const std::filesystem::path& dir, StatLine& out) {
    std::ifstream in(dir / "stat");
    std::string line;
    if (!std::getline(in, line)) {
        return false;
    }
    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    auto close = line.rfind(')');
    if (close == std::string::npos) {
        return false;
    }
    std::istringstream fields(line.substr(close + 2));
    std::vector<std::string> f;
    for (std::string w; fields >> w;) {
        f.push_back(w);
    }
    // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
    if (f.size() < 13) {
        return false;
    }
    // Counted from the state at f[0], the parent is f[1], and utime and stime are f[11] and f[12].
    out.ppid = std::stoi(f[1]);
    out.ticks = std::stol(f[11]) + std::stol(f[12]);
    return true;
}

long statusKb(const std::filesystem::path& dir, const std::string& key) {
    std::ifstream in(dir / "status");
    for (std::string line; std::getline(in, line);) {
        // The colon check keeps a key from matching a longer name that begins with it.
        if (line.compare(0, key.size(), key) == 0 && line.size() > key.size() &&
            line[key.size()] == ':') {
            // stol skips the blanks before the number and stops at the unit after it.
            return std::stol(line.substr(key.size() + 1));
        }
    }
    return 0;
}

}  // namespace

double ownCpuSeconds() {
    StatLine s;
    return readStat("/proc/self", s) ? static_cast<double>(s.ticks) / ticksPerSecond : 0;
}

bool runningAsRoot() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 4, "Uid:") == 0) {
            std::istringstream ids(line.substr(4));
            long real = -1, effective = -1;
            ids >> real >> effective;
            return effective == 0;
        }
    }
    return false;
}

Usage treeUsage(int pid) {
    std::map<int, StatLine> all;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const auto name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        StatLine s;
        if (readStat(entry.path(), s)) {
            all[std::stoi(name)] = s;
        }
    }
    std::vector<int> tree;
    if (all.count(pid)) {
        tree.push_back(pid);
    }
    // The list grows while it is walked, so children of children are found too; an index stays
    // valid where push_back would invalidate an iterator.
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (const auto& [child, s] : all) {
            if (s.ppid == tree[i]) {
                tree.push_back(child);
            }
        }
    }
    Usage u;
    long ticks = 0;
    for (int p : tree) {
        auto dir = std::filesystem::path("/proc") / std::to_string(p);
        // Ticks come from the snapshot but memory is read now, so a process that has ended since
        // adds its time and 0 kB.
        ticks += all[p].ticks;
        u.rssKb += statusKb(dir, "VmRSS");
        u.peakRssKb += statusKb(dir, "VmHWM");
        ++u.processes;
    }
    u.cpuSeconds = static_cast<double>(ticks) / ticksPerSecond;
    return u;
}

}  // namespace relaybench

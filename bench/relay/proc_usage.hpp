#pragma once
// CPU time and memory of a process and everything it has forked (a relay that forks a child
// per connection does its work there), read from Linux's /proc.

#include <string>
#include <vector>

namespace relaybench {

struct Usage {
    double cpuSeconds = 0;  // utime + stime of the live processes
    long rssKb = 0;         // VmRSS, summed
    long peakRssKb = 0;     // VmHWM, summed
    int processes = 0;
};

// `pid` and its live descendants.
Usage treeUsage(int pid);
// The CPU time of this process alone (not of the peers it started).
double ownCpuSeconds();
// Whether this process runs with user id 0 (the bridge's ICMP echo needs it here).
bool runningAsRoot();

}  // namespace relaybench

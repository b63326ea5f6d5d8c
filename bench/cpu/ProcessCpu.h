#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace zarpo::bench
{
/** The CPU a running process has used so far, read from /proc, in seconds of one core. */
struct ProcessCpu
{
    double totalSeconds = 0.0;                      // utime + stime of the process, ended threads included
    std::map<pid_t, double> threadSeconds;          // by thread id
    std::map<pid_t, std::string> threadNames;

    /** Empty (total 0) when the process is gone. */
    static ProcessCpu read (pid_t pid);
};
} // namespace zarpo::bench

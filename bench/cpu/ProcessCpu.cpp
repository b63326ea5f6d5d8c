#include "cpu/ProcessCpu.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zarpo::bench
{
namespace
{
struct StatLine
{
    bool valid = false;
    std::string name;
    double seconds = 0.0;
};

/** The name and utime + stime of one /proc stat file. The name sits in parentheses and may hold
    blanks and parentheses itself, so the fields are counted from the last ')'. */
StatLine readStat (const std::string& path)
{
    std::ifstream in (path);
    std::string line;
    if (! std::getline (in, line))
        return {};
    const auto open = line.find ('(');
    const auto close = line.rfind (')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return {};
    std::istringstream fields (line.substr (close + 1));
    // After the name: state (3), then fields 4..13, then utime (14) and stime (15).
    std::string field;
    for (int i = 3; i <= 13; ++i)
        fields >> field;
    unsigned long long user = 0, system = 0;
    if (! (fields >> user >> system))
        return {};
    static const double ticksPerSecond = (double) ::sysconf (_SC_CLK_TCK);
    return { true, line.substr (open + 1, close - open - 1), (double) (user + system) / ticksPerSecond };
}
} // namespace

ProcessCpu ProcessCpu::read (pid_t pid)
{
    ProcessCpu cpu;
    const auto folder = "/proc/" + std::to_string (pid);
    const auto process = readStat (folder + "/stat");
    if (! process.valid)
        return cpu;
    cpu.totalSeconds = process.seconds;
    if (auto* tasks = ::opendir ((folder + "/task").c_str()))
    {
        while (const auto* entry = ::readdir (tasks))
        {
            const auto tid = (pid_t) std::atoi (entry->d_name);
            if (tid <= 0)
                continue;
            const auto thread = readStat (folder + "/task/" + entry->d_name + "/stat");
            if (! thread.valid)
                continue;
            cpu.threadSeconds[tid] = thread.seconds;
            cpu.threadNames[tid] = thread.name;
        }
        ::closedir (tasks);
    }
    return cpu;
}
} // namespace zarpo::bench

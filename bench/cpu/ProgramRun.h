#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace zarpo::bench
{
/** A program (found on PATH when the name has no slash) started with its own arguments and environment changes, ended when this goes. */
class ProgramRun
{
public:
    /** Variables with an empty value are removed from the environment the program gets. Its
        output goes to outputFile (or is dropped when that is empty). */
    ProgramRun (const std::string& program, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment, const std::string& outputFile = {});
    ~ProgramRun();

    ProgramRun (const ProgramRun&) = delete;
    ProgramRun& operator= (const ProgramRun&) = delete;

    /** 0 when it could not be started. */
    pid_t getPid() const noexcept { return pid; }
    /** False once it has ended (it is reaped then). */
    bool isRunning();
    /** SIGTERM, and SIGKILL when it has not ended within a few seconds. */
    void stop();

private:
    pid_t pid = 0;
    bool ended = false;
};
} // namespace zarpo::bench

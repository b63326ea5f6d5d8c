#include "core/scan/ScanCoordinator.h"

#include "core/scan/ScanMessages.h"

#include <algorithm>
#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zarpo
{
namespace
{
// How long a worker gets to quit by itself once its channel is closed before it is killed. A
// worker whose message thread is stuck inside a plug-in never gets there.
constexpr int quitGraceMs = 1000;
// How long a freshly launched worker gets to say who it is, when it has not yet by the end.
constexpr int introductionWaitMs = 2000;

/** True when pid is a running child of this process started as a scan worker. The id comes from
    the worker's own message, so it is believed only when it names such a process. */
bool isRunningScanWorker (pid_t pid)
{
    if (pid <= 0 || pid == ::getpid())
        return false;

    const auto proc = juce::File ("/proc").getChildFile (juce::String ((int) pid));
    const auto stat = proc.getChildFile ("stat").loadFileAsString();
    // "pid (name) state ppid ...": the name may hold blanks, so read after its last ')'.
    const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});
    if (fields.size() < 2 || fields[1].getIntValue() != (int) ::getpid())
        return false;

    juce::MemoryBlock commandLine;
    proc.getChildFile ("cmdline").loadFileAsData (commandLine);
    // The arguments are separated by zero bytes.
    auto* bytes = static_cast<char*> (commandLine.getData());
    std::replace (bytes, bytes + commandLine.getSize(), '\0', ' ');
    return commandLine.toString().contains (juce::String ("--") + scan::workerId + ":");
}

/** True while pid is a running child of this process; reaps it when it has ended. */
bool isOurRunningChild (pid_t pid)
{
    int status = 0;
    return ::waitpid (pid, &status, WNOHANG) == 0;
}
} // namespace

ScanCoordinator::ScanCoordinator() = default;

ScanCoordinator::~ScanCoordinator()
{
    endWorkerProcess();
}

bool ScanCoordinator::launchWorker()
{
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    workerLaunched = launchWorkerProcess (executable, scan::workerId, 0, 0);
    processStarted = processStarted || workerLaunched;
    return workerLaunched;
}

bool ScanCoordinator::sendScanRequest (const juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier, int requestId,
                                       const juce::FileSearchPath& searchPath)
{
    const auto request = scan::makeScanRequest (requestId, format.getName(), fileOrIdentifier, searchPath);
    examining = true;
    const bool sent = sendMessageToWorker (scan::writeMessage (*request));
    examining = sent;
    return sent;
}

bool ScanCoordinator::waitForReply (int requestId, juce::OwnedArray<juce::PluginDescription>& results,
                                    const std::atomic<bool>& cancel, int timeoutMs,
                                    const std::function<bool()>& shouldStop, bool* timedOut)
{
    const auto start = juce::Time::getMillisecondCounter();

    for (;;)
    {
        {
            const juce::ScopedLock sl (replyLock);
            for (int i = replies.size(); --i >= 0;)
            {
                if (scan::messageId (*replies.getUnchecked (i)) == requestId)
                {
                    std::unique_ptr<juce::XmlElement> reply (replies.removeAndReturn (i));
                    examining = false;
                    auto found = scan::readFoundPlugins (*reply);
                    for (auto* description : found)
                        results.add (new juce::PluginDescription (*description));
                    return true;
                }
            }
        }

        // A worker that died is noticed at once, not only when the channel's ping gives up on it.
        if (! connectionLost && workerHasEnded())
            handleConnectionLost();

        if (connectionLost || cancel || ! workerLaunched || (shouldStop && shouldStop()))
            return false;

        if (timeoutMs > 0 && juce::Time::getMillisecondCounter() - start > (juce::uint32) timeoutMs)
        {
            if (timedOut != nullptr)
                *timedOut = true;
            return false;
        }

        replyEvent.wait (50);
    }
}

void ScanCoordinator::handleMessageFromWorker (const juce::MemoryBlock& message)
{
    auto element = scan::readMessage (message);
    if (element == nullptr)
        return;

    if (element->hasTagName ("WORKER"))
    {
        // Only the first introduction counts; the id is used only while it names our own child.
        if (workerProcessId.load() == 0)
        {
            const int pid = element->getIntAttribute ("pid", 0);
            if (isRunningScanWorker ((pid_t) pid))
                workerProcessId = pid;
        }
        introduced.signal();
        return;
    }

    if (! element->hasTagName ("FOUND"))
        return;

    {
        const juce::ScopedLock sl (replyLock);
        replies.add (element.release());
    }
    replyEvent.signal();
}

void ScanCoordinator::handleConnectionLost()
{
    connectionLost = true;
    replyEvent.signal();
}

//==============================================================================
bool ScanCoordinator::workerHasEnded()
{
    const auto pid = (pid_t) workerProcessId.load();
    if (pid <= 0 || pid == ::getpid())
        return false;
    int status = 0;
    const auto result = ::waitpid (pid, &status, WNOHANG);
    return result == pid;
}

void ScanCoordinator::endWorkerProcess()
{
    if (processStarted && workerProcessId.load() == 0 && ! connectionLost)
        introduced.wait (introductionWaitMs);

    killWorkerProcess(); // closes the channel; a healthy worker quits on its own

    const auto pid = (pid_t) workerProcessId.load();
    if (pid <= 0 || pid == ::getpid())
        return;

    // A worker still inside a plug-in cannot quit before the plug-in lets go: do not wait for it.
    const int graceMs = examining ? 0 : quitGraceMs;
    for (int waited = 0; waited < graceMs; waited += 10)
    {
        if (! isOurRunningChild (pid))
            return;
        juce::Thread::sleep (10);
    }

    if (isOurRunningChild (pid))
    {
        ::kill (pid, SIGKILL);
        int status = 0;
        ::waitpid (pid, &status, 0);
    }
}
} // namespace zarpo

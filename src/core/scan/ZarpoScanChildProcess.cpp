/*
 * Runs the worker's end of the scan channel: it introduces itself to the coordinator, then answers
 * SCAN requests with FOUND replies. handleMessageFromCoordinator sorts each request into one of
 * two queues, one emptied by handleAsyncUpdate on the message thread, the other by
 * BackgroundScanner for formats that need the message thread free. Both routes meet in
 * handleScanMessage, which calls examine and sends the reply. Each queue has its own lock, and
 * both routes share formatManager, filled during construction. Losing the connection ends the
 * dispatch loop and with it the process.
 */
#include "core/scan/ZarpoScanChildProcess.h"

#include "core/Logger.h"
#include "core/scan/ScanMessages.h"
#include "juce_clap_hosting/CLAPPluginFormat.h"

#include <cstdlib>
#include <exception>
#include <mutex>
#include <set>
#include <unistd.h>

namespace zarpo
{
namespace
{
/** Lets the format search the request's folders once per worker, when the file names no file:
    a format such as LV2 knows a plug-in by its identifier only after it has read the folder
    that holds it, and the worker otherwise reads only the default folders. */
void searchRequestFolders (juce::AudioPluginFormat& format, const juce::XmlElement& request, const juce::String& file)
{
    const auto searchPath = scan::requestSearchPath (request);
    // isAbsolutePath is asked first because juce::File expects an absolute path. An identifier
    // such as urn:example:synth fails that test and goes on to the search; a file that exists
    // needs none.
    if (searchPath.getNumPaths() == 0 || (juce::File::isAbsolutePath (file) && juce::File (file).exists()))
        return;

    // Shared by the message thread and BackgroundScanner, hence the lock. The key pairs format and
    // path, so the same folders are still searched for a second format, and a changed path is
    // searched again.
    static std::mutex lock;
    static std::set<std::pair<const juce::AudioPluginFormat*, juce::String>> searched;
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (! searched.insert ({ &format, searchPath.toString() }).second)
            return;
    }
    // Searches subfolders too and leaves out plug-ins that need asynchronous creation. The
    // returned identifiers are ignored; the call is made for what the format learns on the way.
    format.searchPathsForPlugins (searchPath, true, false);
}
} // namespace

/** Examines the requests of formats that need a free message thread. [its own thread] */
class ZarpoScanChildProcess::BackgroundScanner : public juce::Thread
{
public:
    explicit BackgroundScanner (ZarpoScanChildProcess& ownerToUse)
        : juce::Thread ("Zarpo AUv3 scan"), owner (ownerToUse) {}

    // stopThread also wakes a thread resting in wait (-1), and gives a running examination up to
    // ten seconds to finish.
    ~BackgroundScanner() override { stopThread (10000); }

    void add (std::unique_ptr<juce::XmlElement> request)
    {
        {
            const juce::ScopedLock sl (lock);
            requests.add (request.release());
        }
        // The thread starts with the first request that needs it. The request is queued before
        // notify, and a notify that comes before the wait is remembered, so a request added just
        // after run found the queue empty is still picked up.
        if (! isThreadRunning())
            startThread();
        notify();
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            std::unique_ptr<juce::XmlElement> next;
            {
                const juce::ScopedLock sl (lock);
                if (! requests.isEmpty())
                    next.reset (requests.removeAndReturn (0));
            }

            // Handled after the lock is released, so add can queue more requests while a slow
            // plug-in is being examined.
            if (next != nullptr)
                owner.handleScanMessage (*next);
            else
                wait (-1);
        }
    }

private:
    ZarpoScanChildProcess& owner;
    juce::CriticalSection lock;
    juce::OwnedArray<juce::XmlElement> requests;
};

//==============================================================================
ZarpoScanChildProcess::ZarpoScanChildProcess()
    : backgroundScanner (std::make_unique<BackgroundScanner> (*this))
{
    addScanFormats (formatManager);
}

ZarpoScanChildProcess::~ZarpoScanChildProcess()
{
    cancelPendingUpdate();
    // The thread reaches formatManager through its owner, so it is stopped here, before the
    // members are destroyed.
    backgroundScanner.reset();
}

void ZarpoScanChildProcess::addScanFormats (juce::AudioPluginFormatManager& formats)
{
    formats.addDefaultFormats();
    formats.addFormat (new juce::CLAPPluginFormat());
}

bool ZarpoScanChildProcess::startIfRequested (const juce::String& commandLine)
{
    if (! commandLine.contains (scan::workerId))
        return false;

    // The text test above is only a quick filter; initialiseFromCommandLine decides whether the
    // argument is a valid one and connects. On failure the unique_ptr destroys the unused worker.
    auto worker = std::make_unique<ZarpoScanChildProcess>();
    if (! worker->initialiseFromCommandLine (commandLine, scan::workerId))
        return false;

    // Tell the coordinator who we are, so it can end this process should it ever hang.
    juce::XmlElement hello ("WORKER");
    hello.setAttribute ("pid", (int) ::getpid());
    worker->sendMessageToCoordinator (scan::writeMessage (hello));

    worker.release(); // lives until the process ends
    return true;
}

std::optional<int> ZarpoScanChildProcess::runIfWorkerCommandLine (int argc, char** argv)
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));
    const auto commandLine = arguments.joinIntoString (" ");
    // Tested before the framework is set up, so an ordinary start returns with nothing
    // initialised. The argument must come first: a command line that merely mentions the id
    // further on is not taken for a worker's.
    if (! commandLine.startsWith ("--" + juce::String (scan::workerId) + ":"))
        return std::nullopt;

    juce::ScopedJuceInitialiser_GUI framework;
    if (! startIfRequested (commandLine))
        return 1;
    juce::MessageManager::getInstance()->runDispatchLoop();
    // The worker and the plug-in libraries it loaded stay until the process ends: leave at once
    // rather than unload libraries whose code may still be referenced.
    std::_Exit (0);
}

void ZarpoScanChildProcess::handleMessageFromCoordinator (const juce::MemoryBlock& message)
{
    auto element = scan::readMessage (message);
    if (element == nullptr)
        return;

    if (element->hasTagName ("SCAN"))
    {
        if (auto* format = findFormat (formatManager, element->getStringAttribute ("type")))
        {
            juce::PluginDescription description;
            description.fileOrIdentifier = element->getStringAttribute ("file");
            // Such a format needs the message thread to keep running while it creates a plug-in,
            // so examining it there could wait for itself. A request with an unknown format takes
            // the ordinary queue, where examine still gives it an empty reply.
            if (format->requiresUnblockedMessageThreadDuringCreation (description))
            {
                backgroundScanner->add (std::move (element));
                return;
            }
        }
    }

    {
        const juce::ScopedLock sl (requestLock);
        pendingRequests.add (element.release());
    }
    triggerAsyncUpdate();
}

void ZarpoScanChildProcess::handleConnectionLost()
{
    connectionLost = true;
    triggerAsyncUpdate();
}

void ZarpoScanChildProcess::handleAsyncUpdate()
{
    // Checked before the queue: once the coordinator is gone nobody can receive a reply, so
    // waiting requests are dropped.
    if (connectionLost)
    {
        juce::JUCEApplicationBase::quit();
        return;
    }

    // Several triggers may merge into one callback, so each callback empties the whole queue. The
    // lock is held only while taking a request, not while examining it.
    for (;;)
    {
        std::unique_ptr<juce::XmlElement> next;
        {
            const juce::ScopedLock sl (requestLock);
            if (pendingRequests.isEmpty())
                return;
            next.reset (pendingRequests.removeAndReturn (0));
        }
        handleScanMessage (*next);
    }
}

void ZarpoScanChildProcess::handleScanMessage (const juce::XmlElement& request)
{
    if (auto reply = examine (formatManager, request))
        sendMessageToCoordinator (scan::writeMessage (*reply));
}

juce::AudioPluginFormat* ZarpoScanChildProcess::findFormat (juce::AudioPluginFormatManager& formats, const juce::String& type)
{
    for (auto* format : formats.getFormats())
        if (format->getName().equalsIgnoreCase (type))
            return format;
    return nullptr;
}

void ZarpoScanChildProcess::correctLv2Instrument (juce::PluginDescription& description)
{
    if (description.isInstrument)
        return;

    // A category that already says so is kept as it is. Otherwise the channels decide: 0 inputs
    // and 2 outputs make an instrument, while 2 inputs and 2 outputs leave the description
    // unchanged.
    if (description.category.containsIgnoreCase ("Instrument") || description.category.containsIgnoreCase ("Generator"))
    {
        description.isInstrument = true;
    }
    else if (description.numInputChannels == 0 && description.numOutputChannels > 0)
    {
        description.isInstrument = true;
        description.category = "Instrument";
    }
}

std::unique_ptr<juce::XmlElement> ZarpoScanChildProcess::examine (juce::AudioPluginFormatManager& formats, const juce::XmlElement& request)
{
    if (! request.hasTagName ("SCAN"))
        return nullptr;

    const int id = scan::messageId (request);
    const auto type = request.getStringAttribute ("type");
    const auto file = request.getStringAttribute ("file");
    auto* format = findFormat (formats, type);
    const bool isLv2 = type.containsIgnoreCase ("LV2");

    // Built before anything can fail, so an unknown format or a caught exception still yields a
    // reply with the request's id, and the coordinator does not wait for its time-out.
    auto reply = std::make_unique<juce::XmlElement> ("FOUND");
    reply->setAttribute ("id", id);

    if (format == nullptr)
    {
        ZARPO_LOG (LogLevel::Error, "[Zarpo] Plugin scan worker has no format registered named '%s' (id='%s')",
                   type.toRawUTF8(), file.toRawUTF8());
        return reply;
    }

    juce::OwnedArray<juce::PluginDescription> found;
    try
    {
        searchRequestFolders (*format, request, file);
        format->findAllTypesForFile (found, file);
    }
    catch (const std::exception& e)
    {
        ZARPO_LOG (LogLevel::Error, "[Zarpo] Plugin scan worker caught exception while scanning %s: %s",
                   file.toRawUTF8(), e.what());
    }
    catch (...)
    {
        ZARPO_LOG (LogLevel::Error, "[Zarpo] Plugin scan worker caught unknown exception while scanning %s", file.toRawUTF8());
    }

    // Descriptions found before an exception are still reported. The reply takes ownership of each
    // released child element.
    for (auto* description : found)
    {
        if (isLv2)
            correctLv2Instrument (*description);
        reply->addChildElement (description->createXml().release());
    }
    return reply;
}
} // namespace zarpo

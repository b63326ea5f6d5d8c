/*
 * Builds one engine's services in the order they depend on each other, takes them down in an order
 * of its own, and supplies the fallbacks for a program that brings no user interface. Settings are
 * read from a checked file and saved when the engine ends; temporary files live in a folder that
 * goes with its owner. Objects given to keepUntilUnused wait in a list that a timer sweeps through
 * purgeOrphans, which frees an object once its grace period is over and only the list still holds
 * it.
 */
#include "engine/Engine.h"
#include "engine/AudioFileCache.h"

#include "engine/plugins/BuiltInPluginTypes.h"

#include <unistd.h>

#include "engine/DeviceManager.h"
#include "engine/OutsideText.h"
#include "engine/Plugin.h"
#include "engine/PluginManager.h"
#include "engine/PrivateFolder.h"
#include "engine/RenderWorkerPool.h"
#include "engine/plugins/AuxReturnPlugin.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

namespace zarpo::engine
{
namespace
{
// Age is checked only at the timer's ticks: an object queued 300 ms after one tick is 700 ms old
// at the next, and goes at the one after, at about 1700 ms.
constexpr juce::uint32 orphanGraceMs = 1000;

std::atomic<int> temporaryFolderCounter { 0 };
} // namespace

// UIBehaviour ------------------------------------------------------------------------------------
void UIBehaviour::recreatePluginWindowContentAsync (Plugin& plugin)
{
    if (plugin.windowState == nullptr || plugin.windowState->pluginWindow == nullptr)
        return;
    // The captured reference keeps the plug-in alive until the callback runs. The window may be
    // closed in between, hence the second test of pluginWindow inside.
    juce::MessageManager::callAsync ([keep = Plugin::Ptr (&plugin)]
    {
        auto& window = *keep->windowState;
        if (window.pluginWindow == nullptr)
            return;
        const bool wasShowing = window.isWindowShowing();
        // The bounds must be read before the reset destroys the window. A window that was hidden
        // is dropped without a successor.
        window.lastWindowBounds = window.pluginWindow->getBounds();
        window.pluginWindow.reset();
        if (wasShowing)
            window.showWindowExplicitly();
    });
}

void UIBehaviour::showWarningAlert (const juce::String&, const juce::String&) {}

bool UIBehaviour::showOkCancelAlertBox (const juce::String&, const juce::String&, const juce::String&, const juce::String&)
{
    return true;
}

int UIBehaviour::showYesNoCancelAlertBox (const juce::String&, const juce::String&, const juce::String&,
                                          const juce::String&, const juce::String&)
{
    return 1;
}

// PropertyStorage --------------------------------------------------------------------------------
PropertyStorage::PropertyStorage (const juce::String& appName)
{
    juce::PropertiesFile::Options options;
    // The file passed to PropertiesFile below decides the path, so changing these names alone
    // moves nothing.
    options.applicationName = "Settings";
    options.folderName = appName;
    options.filenameSuffix = ".xml";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // A negative delay turns timed saving off: changes reach the disk at an explicit save, as in
    // the engine's destructor, or when the object is deleted.
    options.millisecondsBeforeSaving = -1;
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile (appName);
    folder.createDirectory();
    const auto file = folder.getChildFile ("Settings.xml");
    // The framework's reader can loop for ever on a damaged file, and would overwrite it with the
    // defaults later: a file our reader refuses is kept aside under another name instead.
    if (file.existsAsFile() && file.getSize() > 0 && outsidetext::parseXmlFile (file) == nullptr)
        file.moveFileTo (file.getSiblingFile ("Settings.xml.damaged"));
    properties = std::make_unique<juce::PropertiesFile> (file, options);
}

juce::File PropertyStorage::getSettingsFile() const
{
    return properties->getFile();
}

// TemporaryFileManager ---------------------------------------------------------------------------
TemporaryFileManager::TemporaryFileManager (const juce::String& appName)
{
    const auto base = privatefolder::userRoot (appName);
    if (base == juce::File())
        return;

    // The process id tells running processes apart and the counter the engines within one; the
    // random part avoids a folder left by an ended process whose id is in use again.
    const auto unique = "engine-" + juce::String ((int) ::getpid()) + "-" + juce::String (++temporaryFolderCounter)
                        + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt());
    const auto folder = base.getChildFile (unique);
    if (privatefolder::ensure (folder))
        tempDirectory = folder;
}

TemporaryFileManager::~TemporaryFileManager()
{
    if (tempDirectory != juce::File())
        tempDirectory.deleteRecursively();
}

juce::File TemporaryFileManager::getTempFile (const juce::String& untrustedName) const
{
    // "../../loops/kick.wav" becomes "kick.wav"; "loops/" leaves nothing and becomes "file". Names
    // that differ only in their folders get the same path.
    auto name = juce::File::createLegalFileName (untrustedName.fromLastOccurrenceOf ("/", false, false));
    if (name.isEmpty() || name == "." || name == "..")
        name = "file";
    return tempDirectory.getChildFile (name);
}

// Engine -----------------------------------------------------------------------------------------
class Engine::OrphanTimer : public juce::Timer
{
public:
    explicit OrphanTimer (Engine& e) : engine (e) { startTimer (1000); }
    void timerCallback() override { engine.purgeOrphans(); }

private:
    Engine& engine;
};

Engine::Engine (const juce::String& name, std::unique_ptr<UIBehaviour> ui, std::unique_ptr<EngineBehaviour> behaviour)
    : appName (name),
      uiBehaviour (ui != nullptr ? std::move (ui) : std::make_unique<UIBehaviour>()),
      engineBehaviour (behaviour != nullptr ? std::move (behaviour) : std::make_unique<EngineBehaviour>()),
      propertyStorage (std::make_unique<PropertyStorage> (name)),
      temporaryFileManager (std::make_unique<TemporaryFileManager> (name)),
      renderWorkers (std::make_unique<RenderWorkerPool>())
{
    audioFormatManager.registerBasicFormats();
    audioFileCache = std::make_unique<AudioFileCache> (audioFormatManager);
    // The plug-in manager receives an engine whose deviceManager is still null, so its constructor
    // must not ask for it. The timer comes last, once everything else exists.
    pluginManager = std::make_unique<PluginManager> (*this);
    pluginManager->createBuiltInType<VolumeAndPanPlugin>();
    pluginManager->createBuiltInType<LevelMeterPlugin>();
    pluginManager->createBuiltInType<AuxSendPlugin>();
    pluginManager->createBuiltInType<AuxReturnPlugin>();
    registerBuiltInInstrumentsAndEffects (*pluginManager);
    pluginManager->registerType (ExternalPlugin::xmlTypeName,
                                 [] (PluginCreationInfo info) -> Plugin::Ptr { return new ExternalPlugin (info); });
    deviceManager = std::make_unique<DeviceManager> (*this);
    orphanTimer = std::make_unique<OrphanTimer> (*this);
}

Engine::~Engine()
{
    // The timer goes first, so that no sweep runs during the teardown. The explicit resets matter:
    // left to the member order, the render workers would be destroyed before the device manager.
    orphanTimer.reset();
    if (pluginManager != nullptr && pluginManager->abortCurrentPluginScan)
        pluginManager->abortCurrentPluginScan();
    deviceManager.reset();
    // No grace period here: the list gives up its references at once, while the plug-in manager
    // still exists.
    orphans.clear();
    if (pluginManager != nullptr)
        pluginManager->saveKnownPluginList();
    pluginManager.reset();
    // Comes after the plug-in list is saved, so that any setting changed up to here is written
    // too.
    propertyStorage->getPropertiesFile().saveIfNeeded();
    renderWorkers.reset();
}

void Engine::setLogSink (LogSink sink)
{
    logSink = std::move (sink);
}

void Engine::log (EngineLogLevel level, const char* file, int line, const juce::String& message) const
{
    if (logSink)
        logSink ((int) level, file, line, message);
    else
        juce::Logger::writeToLog (message);
}

void Engine::keepUntilUnused (juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> object)
{
    // Queue an object only once: two entries would each hold a reference, so the count could not
    // fall to 1 before the engine ends.
    if (object != nullptr)
        orphans.push_back ({ std::move (object), juce::Time::getMillisecondCounter() });
}

void Engine::purgeOrphans (bool ignoreGracePeriod)
{
    const auto now = juce::Time::getMillisecondCounter();
    // Freeing one orphan may release the last reference to another, so repeat until stable.
    for (bool freedAny = true; freedAny;)
    {
        freedAny = false;
        for (auto it = orphans.begin(); it != orphans.end();)
        {
            // The unsigned difference stays right when the millisecond counter wraps: queued at
            // 4294967000 and seen at 704, the age is 296 + 704 = 1000, which counts as expired.
            const bool expired = ignoreGracePeriod || now - it->sinceMs >= orphanGraceMs;
            if (expired && it->object->getReferenceCount() == 1)
            {
                // Moved out first, so that the object's destructor runs after erase has finished
                // shifting the entries, not in the middle of it.
                auto keep = std::move (it->object);
                it = orphans.erase (it);
                keep = nullptr;
                freedAny = true;
            }
            else
            {
                ++it;
            }
        }
    }
}
} // namespace zarpo::engine

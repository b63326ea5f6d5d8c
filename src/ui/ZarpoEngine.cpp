/*
 * Brings up the standalone program's audio side and carries its device choice from one run to the
 * next. Construction is a fixed sequence: environment, optional test hook, device choice, change
 * listener, plug-in scanner, formats and types, REX support, presets. The device choice tries
 * JACK, then the saved state, then default devices, and notes the route taken in audioBackendInfo.
 * Later device changes reach changeListenerCallback, which saves the state after a delay; the
 * destructor saves once more. Both dialogs work on the same device manager, plug-in list and
 * settings file as the start-up code.
 */
#include "ui/ZarpoEngine.h"

#include "audio/ZarpoPluginTypes.h"
#include "composition/RexFileLoader.h"
#include "core/Logger.h"
#include "core/PresetManager.h"
#include "core/scan/ZarpoPluginScanner.h"
#include "engine/DeviceManager.h"
#include "engine/PluginManager.h"
#include "juce_clap_hosting/CLAPPluginFormat.h"
#include "ui/MainComponent.h"
#include "ui/dialogs/PluginListPanel.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/windows/ExtendedUIBehaviour.h"
#include "ui/windows/ScaledDialogContent.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <cstdlib>

namespace zarpo
{
namespace
{
// Pending saves are not merged: three changes within this time lead to three checks, the later
// ones mostly finding nothing new to write.
constexpr int deviceStateSaveDelayMs = 500;
// In characters of the saved text, which holds one binary digit per channel.
constexpr int longestChannelMask = 64;

/** The audio device selector on the surface colour, inset on every side. */
class AudioSettingsPanel : public juce::Component
{
public:
    // The bounds allow 0 to 512 inputs and require at least one output. The flags leave out both
    // MIDI sections, list channels as stereo pairs and put the advanced settings behind a button.
    // The selector keeps a reference to the manager, which must therefore outlive the panel.
    explicit AudioSettingsPanel (juce::AudioDeviceManager& devices)
        : selector (devices, 0, 512, 1, 512, false, false, true, true)
    {
        addAndMakeVisible (selector);
        // Comes after the child is added, because setSize calls resized(): 440 by 620 less 12 on
        // each side leaves the selector 416 by 596.
        setSize (440, 620);
    }

    void paint (juce::Graphics& g) override { g.fillAll (ZarpoLookAndFeel::getSurfaceColour()); }
    void resized() override { selector.setBounds (getLocalBounds().reduced (12)); }

private:
    juce::AudioDeviceSelectorComponent selector;
};

juce::String nameOrNone (const juce::String& name)
{
    return name.isNotEmpty() ? name : juce::String ("NONE");
}

// Returns at once, while the dialog is still open. The window owns the content and deletes itself
// when closed, so callers keep no pointer to either.
void launchDialog (const juce::String& title, juce::Colour background, bool cornerResizer, std::unique_ptr<juce::Component> content)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = background;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    options.useBottomRightCornerResizer = cornerResizer;
    // Null when no window of the program is active; JUCE then centres the dialog on the screen.
    options.componentToCentreAround = juce::TopLevelWindow::getActiveTopLevelWindow();
    options.content.setOwned (content.release());
    options.launchAsync();
}
} // namespace

ZarpoEngine::ZarpoEngine() : ZarpoEngine (Options {}) {}

// Members are built in the order of their declaration: engine, token, delay function. The two
// moves take different fields of the options, so prepareDevices is still intact for the body. The
// log sink clamps the engine's level before the cast, so a level of 7 is logged as 3 and -1 as 0.
ZarpoEngine::ZarpoEngine (Options options)
    : audioEngine ("Zarpo", std::make_unique<ExtendedUIBehaviour>(), std::move (options.engineBehaviour)),
      livenessToken (std::make_shared<int> (0)),
      callAfterDelay (options.callAfterDelay != nullptr ? std::move (options.callAfterDelay)
                                                        : [] (int ms, std::function<void()> f) { juce::Timer::callAfterDelay (ms, std::move (f)); })
{
    // The engine's own lines join the program's log.
    audioEngine.setLogSink ([] (int level, const char* file, int line, const juce::String& message)
                            { Logger::getInstance().log ((LogLevel) juce::jlimit (0, 3, level), file, line, message); });

    // Has to follow the construction of audioEngine and precede chooseAudioDevice, or the JACK
    // attempt would still run with the server hidden.
    restoreAudioServerEnvironment();

    auto& devices = getAudioDeviceManager();
    // Runs before the types are listed and chosen from, so device types added here take part in
    // both.
    if (options.prepareDevices != nullptr)
        options.prepareDevices (devices);

    for (auto* type : devices.getAvailableDeviceTypes())
        ZARPO_LOG (LogLevel::Info, "Available audio device type: %s", type->getTypeName().toRawUTF8());

    chooseAudioDevice();
    logOpenDevice();

    devices.addChangeListener (this);

    installPluginScanner();

    auto& plugins = audioEngine.getPluginManager();
    // The format manager takes ownership of the new format.
    plugins.pluginFormatManager.addFormat (new juce::CLAPPluginFormat());
    registerZarpoPluginTypes (plugins);
    registerStandalonePluginTypes (plugins);

    if (RexFileLoader::initialize())
        ZARPO_LOG (LogLevel::Info, "REX SDK initialized successfully");
    else
        ZARPO_LOG (LogLevel::Warn, "REX SDK not available  -  .rex/.rx2 files will not be loadable");

    presetManager = std::make_unique<PresetManager> (getPresetsDirectory());
    presetManager->scanPresets();
}

// The listener goes first, so no further change can schedule a save. The state is then written
// while audioEngine and its settings file still exist; a change made less than 500 ms before exit
// would otherwise be lost with its pending save.
ZarpoEngine::~ZarpoEngine()
{
    getAudioDeviceManager().removeChangeListener (this);
    saveAudioDeviceState();
    RexFileLoader::shutdown();
    // The engine removes its private temporary folder itself (without following links) when it
    // goes, after every member below it; the token goes before it, so pending saves do nothing.
    audioBackendInfo = {};
    presetManager.reset();
    livenessToken.reset();
}

juce::AudioDeviceManager& ZarpoEngine::getAudioDeviceManager() noexcept
{
    return audioEngine.getDeviceManager().deviceManager;
}

void ZarpoEngine::restoreAudioServerEnvironment()
{
    // The start-up probe hid a running PipeWire server until the engine had opened its first
    // device; from here on its clients, JACK's among them, may find it again.
    ::unsetenv ("PIPEWIRE_REMOTE");
    // Without the variable PIPEWIRE_RUNTIME_DIR stays as it is; with it, the last argument makes
    // setenv replace a value already present.
    if (const char* realDir = std::getenv ("ZARPO_REAL_PIPEWIRE_DIR"))
        ::setenv ("PIPEWIRE_RUNTIME_DIR", realDir, 1);
}

// Opens an output-only stereo device without a saved state. Returns true as soon as some type
// yields a device, and leaves that type current.
bool ZarpoEngine::openDefaultDevices()
{
    auto& devices = getAudioDeviceManager();
    devices.initialise (0, 2, nullptr, true);
    if (devices.getCurrentAudioDevice() != nullptr)
        return true;

    // The current type opened nothing: the other types' default devices, in their order.
    const auto current = devices.getCurrentAudioDeviceType();
    for (auto* type : devices.getAvailableDeviceTypes())
    {
        if (type->getTypeName() == current)
            continue;
        // False keeps this fallback from counting as the user's choice, so it does not become the
        // state that saveAudioDeviceState writes.
        devices.setCurrentAudioDeviceType (type->getTypeName(), false);
        // Switching the type may already have opened its device; initialise is needed only when it
        // did not.
        if (devices.getCurrentAudioDevice() == nullptr)
            devices.initialise (0, 2, nullptr, false);
        if (devices.getCurrentAudioDevice() != nullptr)
            return true;
    }
    return false;
}

// Stops at the first route that yields an open device. The texts add up: if JACK is present but
// does not open and the saved state does, audioBackendInfo ends as "JACK found but failed to open;
// saved ALSA state".
void ZarpoEngine::chooseAudioDevice()
{
    auto& devices = getAudioDeviceManager();

    bool hasJack = false;
    for (auto* type : devices.getAvailableDeviceTypes())
        hasJack = hasJack || type->getTypeName() == "JACK";

    if (hasJack)
    {
        devices.setCurrentAudioDeviceType ("JACK", true);
        // initialise works on the current type, so it must not run unless the switch to JACK
        // really took place.
        if (devices.getCurrentAudioDeviceType() == "JACK")
            devices.initialise (0, 2, nullptr, true);
        // The manager moves to another type when JACK offers no device; that is no JACK device.
        if (devices.getCurrentAudioDevice() != nullptr && devices.getCurrentAudioDeviceType() == "JACK")
        {
            devices.setAudioDeviceSetup (devices.getAudioDeviceSetup(), true); // kept as the user's choice
            audioBackendInfo = "JACK";
            ZARPO_LOG (LogLevel::Info, "Using JACK audio backend (PipeWire-compatible)");
            return;
        }
        ZARPO_LOG (LogLevel::Warn, "JACK device type found but failed to open device");
        audioBackendInfo = "JACK found but failed to open; ";
    }

    // The engine may have opened its default device already: only a saved state that applied
    // counts as one.
    if (loadAudioDeviceState() && devices.getCurrentAudioDevice() != nullptr)
    {
        audioBackendInfo += "saved ALSA state";
        ZARPO_LOG (LogLevel::Info, "Using saved audio device state");
        return;
    }

    // Also reached when nothing was saved, as on a first run: loadAudioDeviceState returns false
    // in both cases.
    ZARPO_LOG (LogLevel::Warn, "Saved audio state failed to open device  -  falling through to defaults");
    audioBackendInfo += "saved state failed; ";
    if (openDefaultDevices())
    {
        audioBackendInfo += "default device";
        ZARPO_LOG (LogLevel::Info, "Using default audio device");
    }
    else
    {
        audioBackendInfo += "all backends failed";
        ZARPO_LOG (LogLevel::Warn, "All audio backends failed to initialise!");
        audioInitFailed = true;
    }
}

// Channels are counted as set bits of the active mask, so an open stereo pair is logged as
// outCh=2.
void ZarpoEngine::logOpenDevice()
{
    if (auto* device = getAudioDeviceManager().getCurrentAudioDevice())
        ZARPO_LOG (LogLevel::Info, "Audio device: %s, SR=%.0f, bufSize=%d, outCh=%d", device->getName().toRawUTF8(),
                   device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples(),
                   device->getActiveOutputChannels().countNumberOfSetBits());
    else
        ZARPO_LOG (LogLevel::Warn, "No audio device after initialization!");
}

bool ZarpoEngine::loadAudioDeviceState()
{
    // Null when the key is missing or its text does not parse as XML.
    auto saved = audioEngine.getPropertyStorage().getPropertiesFile().getXmlValue ("audioDeviceState");
    if (saved == nullptr)
        return false;

    // Without the attribute JUCE turns to its default channels for that direction, while the rest
    // of the saved setup still applies. A mask of 64 digits is kept, one of 65 is dropped.
    for (const char* mask : { "audioDeviceInChans", "audioDeviceOutChans" })
        if (saved->getStringAttribute (mask).length() > longestChannelMask)
            saved->removeAttribute (mask);

    auto& devices = getAudioDeviceManager();
    // The true lets the manager turn to a default device when the saved one does not open; the
    // check below asks only whether some device is open.
    devices.initialise (0, 2, saved.get(), true, {}, nullptr);
    if (devices.getCurrentAudioDevice() == nullptr)
    {
        ZARPO_LOG (LogLevel::Warn, "Saved audio state loaded but device did not open  -  will fall through to defaults");
        return false;
    }
    return true;
}

void ZarpoEngine::saveAudioDeviceState()
{
    auto state = getAudioDeviceManager().createStateXml();
    // Null means there is no explicit choice to store; an older entry in the settings then stays
    // untouched.
    if (state == nullptr)
        return;
    auto& settings = audioEngine.getPropertyStorage().getPropertiesFile();
    settings.setValue ("audioDeviceState", state.get());
    settings.saveIfNeeded();
}

// Without an open device the logging is skipped but the check is still scheduled, since a device
// may be back by the time it runs.
void ZarpoEngine::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto& devices = getAudioDeviceManager();
    if (auto* device = devices.getCurrentAudioDevice())
    {
        ZARPO_LOG (LogLevel::Info, "Audio device changed: %s (%s), SR=%.0f, buf=%d, activeOutBits=%d, activeInBits=%d",
                   device->getName().toRawUTF8(), device->getTypeName().toRawUTF8(), device->getCurrentSampleRate(),
                   device->getCurrentBufferSizeSamples(), device->getActiveOutputChannels().countNumberOfSetBits(),
                   device->getActiveInputChannels().countNumberOfSetBits());

        auto& engineDevices = audioEngine.getDeviceManager();
        const auto* defaultOut = engineDevices.getDefaultWaveOutDevice();
        ZARPO_LOG (LogLevel::Info, "  TE default wave out: %s (ID: %s)",
                   nameOrNone (defaultOut != nullptr ? defaultOut->getName() : juce::String()).toRawUTF8(),
                   engineDevices.getDefaultWaveOutDeviceID().toRawUTF8());
        const auto outputs = engineDevices.getWaveOutputDevices();
        for (int i = 0; i < outputs.size(); ++i)
            ZARPO_LOG (LogLevel::Info, "  TE WaveOut[%d]: %s (ID: %s), enabled=%d", i, outputs[i]->getName().toRawUTF8(),
                       outputs[i]->getDeviceID().toRawUTF8(), outputs[i]->isEnabled() ? 1 : 0);
    }

    // Each change saves what is current when its own check runs.
    callAfterDelay (deviceStateSaveDelayMs, [this, alive = std::weak_ptr<int> (livenessToken)]
    {
        // Has to come before any use of this, which may be dangling by then. The callback runs on
        // the message thread, so the engine cannot be destroyed there between this test and the
        // save.
        if (alive.expired())
            return;
        // While no device is open the last stored state is kept.
        if (getAudioDeviceManager().getCurrentAudioDevice() != nullptr)
            saveAudioDeviceState();
    });
}

void ZarpoEngine::installPluginScanner()
{
    auto scanner = std::make_unique<ZarpoPluginScanner>();
    // Taken before the move below empties the unique_ptr. The pointer stays valid as long as the
    // known list keeps this scanner.
    pluginScanner = scanner.get();
    // The folders the user adds to a format are scanned by the worker too.
    scanner->setSearchPathSettings (&audioEngine.getPropertyStorage().getPropertiesFile());
    auto& plugins = audioEngine.getPluginManager();
    plugins.abortCurrentPluginScan = [target = scanner.get()] { target->requestCancel(); };
    // The list now owns the scanner and deletes the one it held before. By this point the member
    // and the abort callback both aim at the new one.
    plugins.knownPluginList.setCustomScanner (std::move (scanner));
    ZARPO_LOG (LogLevel::Info, "Installed plugin scanner (VST3/AU/CLAP/LV2 out-of-process)");
}

// Builds the path only; the folder is not created here.
juce::File ZarpoEngine::getPresetsDirectory()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Zarpo").getChildFile ("Presets");
}

// The panel works directly on the engine's format manager and known list, so it must be gone
// before this object is.
std::unique_ptr<juce::Component> ZarpoEngine::createPluginListContent()
{
    auto& plugins = audioEngine.getPluginManager();
    auto deadMansPedal = audioEngine.getTemporaryFileManager().getTempFile ("PluginScanDeadMansPedal");
    auto list = std::make_unique<PluginListPanel> (plugins.pluginFormatManager, plugins.knownPluginList, deadMansPedal,
                                                   &audioEngine.getPropertyStorage().getPropertiesFile(), pluginScanner);
    list->setSize (800, 600);
    return ScaledDialogContent::wrapIfScaled (std::move (list), globalUIScale());
}

// The panel sets its own size in its constructor, so none is given here.
std::unique_ptr<juce::Component> ZarpoEngine::createAudioSettingsContent()
{
    return ScaledDialogContent::wrapIfScaled (std::make_unique<AudioSettingsPanel> (getAudioDeviceManager()), globalUIScale());
}

void ZarpoEngine::showPluginList()
{
    launchDialog (TRANS ("Plugins"), ZarpoLookAndFeel::getBackgroundColour(), true, createPluginListContent());
}

void ZarpoEngine::showAudioDeviceSettings()
{
    // The dialog's background is the colour the panel fills itself with. The window can still be
    // resized, only without the corner handle.
    launchDialog (TRANS ("Audio Settings"), ZarpoLookAndFeel::getSurfaceColour(), false, createAudioSettingsContent());
}
} // namespace zarpo

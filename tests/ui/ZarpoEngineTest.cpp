/*
 * Checks how a ZarpoEngine, the bundle of audio engine, devices and plugins, picks a device at
 * start, saves its device state, offers plugin types, opens dialogs and cleans up. Most tests use
 * BundleTest: build() passes test sound cards in through the options and collects the delayed
 * saves, which a test then runs by hand. Settings.xml in the temporary home carries state from one
 * bundle to the next. The last two tests take the default options and meet the machine's own audio
 * system, one with a private JACK server and one with none. UI scale and environment variables are
 * process-wide, so tests that change them put them back.
 */
#include "ui/ZarpoEngine.h"

#include "audio/ZarpoPluginTypes.h"
#include "core/ZarpoProject.h"
#include "core/scan/ZarpoPluginScanner.h"
#include "engine/DeviceManager.h"
#include "engine/PluginManager.h"
#include "support/HandDrivenProject.h"
#include "support/MessageLoop.h"
#include "support/ProgramLog.h"
#include "support/TempHome.h"
#include "support/TestSoundCard.h"
#include "ui/MainComponent.h"
#include "ui/support/ScopedLookAndFeel.h"
#include "ui/support/UiSnapshot.h"
#include "ui/windows/ScaledDialogContent.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using zarpo::ZarpoEngine;
using zarpo::testing::TestSoundCardSpec;

namespace
{
// Gives two outputs and two inputs, so that a test can tell opened outputs from inputs left
// closed. With opens false the card is listed but refuses to open.
TestSoundCardSpec card (const juce::String& type, const juce::String& name, bool opens = true)
{
    TestSoundCardSpec spec;
    spec.typeName = type;
    spec.name = name;
    spec.outputNames = { "out 1", "out 2" };
    spec.inputNames = { "in 1", "in 2" };
    spec.opens = opens;
    return spec;
}

/** A saved device state that names the card of that type. */
juce::XmlElement savedState (const juce::String& type, const juce::String& device, int bufferSize = 128)
{
    // The attributes are those JUCE's AudioDeviceManager stores. No channel mask is written, so a
    // test that needs one adds it. The default of 128 samples differs from the 256 a test card
    // opens with otherwise, which shows whether the state was applied.
    juce::XmlElement state ("DEVICESETUP");
    state.setAttribute ("deviceType", type);
    state.setAttribute ("audioOutputDeviceName", device);
    state.setAttribute ("audioInputDeviceName", device);
    state.setAttribute ("audioDeviceRate", 48000.0);
    state.setAttribute ("audioDeviceBufferSize", bufferSize);
    return state;
}

/** Builds bundles on test sound cards, in a home of its own, with the delayed saves in its hands. */
class BundleTest : public ::testing::Test
{
protected:
    zarpo::testing::TempHome home;
    // Filled by callAfterDelay below. An entry runs only when the test calls it, which may be
    // after the bundle that queued it is gone.
    std::vector<std::function<void()>> delayedChecks;

    std::unique_ptr<ZarpoEngine> build (std::vector<TestSoundCardSpec> cards)
    {
        ZarpoEngine::Options options;
        options.engineBehaviour = std::make_unique<zarpo::testing::HeadlessBehaviour>();
        options.prepareDevices = [cards] (juce::AudioDeviceManager& devices)
        {
            for (const auto& c : cards)
                devices.addAudioDeviceType (std::make_unique<zarpo::testing::TestSoundCardType> (c));
        };
        // The check is kept instead of run, and the delay of 500 ms is held to here. Because this
        // is captured, a bundle must not outlive its fixture.
        options.callAfterDelay = [this] (int delayMs, std::function<void()> check)
        {
            EXPECT_EQ (delayMs, 500);
            delayedChecks.push_back (std::move (check));
        };
        return std::make_unique<ZarpoEngine> (std::move (options));
    }

    juce::File settingsFile() const { return home.getAppDataFolder().getChildFile ("Settings.xml"); }

    void writeSavedState (const juce::XmlElement& state)
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        // A negative delay turns off JUCE's automatic save and leaves the write to the explicit
        // save(), whose result is checked.
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile file (settingsFile(), options);
        file.setValue ("audioDeviceState", &state);
        ASSERT_TRUE (file.save());
    }

    /** The "audioDeviceState" the settings file holds now, read from the disk. */
    std::unique_ptr<juce::XmlElement> stateOnDisk() const
    {
        // Parsing gives null for an absent or malformed file. That, an absent value and a value
        // without a child element all come back as null.
        auto root = juce::XmlDocument::parse (settingsFile());
        if (root == nullptr)
            return {};
        // The element found belongs to root, which ends with this method, so the caller gets a
        // copy.
        for (auto* value : root->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == "audioDeviceState" && value->getFirstChildElement() != nullptr)
                return std::make_unique<juce::XmlElement> (*value->getFirstChildElement());
        return {};
    }

    /** What a user does in "Audio Settings"; 0 keeps the value. */
    static void changeDevice (ZarpoEngine& bundle, int bufferSize, double sampleRate = 0.0)
    {
        auto& devices = bundle.getAudioDeviceManager();
        auto setup = devices.getAudioDeviceSetup();
        if (bufferSize > 0)
            setup.bufferSize = bufferSize;
        if (sampleRate > 0.0)
            setup.sampleRate = sampleRate;
        // The true marks the setup as chosen by the user; JUCE puts only such a setup into its
        // saved state. An empty result means that the device opened.
        ASSERT_TRUE (devices.setAudioDeviceSetup (setup, true).isEmpty());
    }
};
} // namespace

// Each row gives the cards present and whether a state for Card A is saved, then what the bundle
// must report and open. JACK wins even when listed second; after it comes the saved state, then
// the defaults. In the second row JACK refuses, a note of that is put in front, and the saved
// state opens Card A with 128 samples. The third row has no saved state, so the default opens the
// same card with 256.
TEST_F (BundleTest, DeviceChoiceFollowsJackThenTheSavedStateThenTheDefaults)
{
    struct Case
    {
        const char* name;
        std::vector<TestSoundCardSpec> cards;
        bool saved;
        juce::String info;
        bool failed;
        juce::String openDevice;   // empty: none open
        int bufferSize;            // of the open device; 128 comes only from the saved state
    };
    const Case cases[] = {
        { "JACK opens, saved state untouched", { card ("ALSA", "Card A"), card ("JACK", "Jack server") }, true, "JACK", false, "Jack server", 256 },
        { "JACK fails, saved state", { card ("JACK", "Jack server", false), card ("ALSA", "Card A") }, true,
          "JACK found but failed to open; saved ALSA state", false, "Card A", 128 },
        { "JACK fails, no saved state", { card ("JACK", "Jack server", false), card ("ALSA", "Card A") }, false,
          "JACK found but failed to open; saved state failed; default device", false, "Card A", 256 },
        { "saved state opens", { card ("ALSA", "Card A") }, true, "saved ALSA state", false, "Card A", 128 },
        { "no saved state", { card ("ALSA", "Card A") }, false, "saved state failed; default device", false, "Card A", 256 },
        { "nothing opens", { card ("ALSA", "Card A", false) }, true, "saved state failed; all backends failed", true, {}, 0 },
        { "no device types", {}, false, "saved state failed; all backends failed", true, {}, 0 },
        { "current type fails, another opens", { card ("ALSA", "Card A", false), card ("OSS", "Card O") }, false,
          "saved state failed; default device", false, "Card O", 256 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The settings file is shared by all rows; without this a state saved for one row would
        // decide the next.
        settingsFile().deleteFile();
        if (c.saved)
            writeSavedState (savedState ("ALSA", "Card A"));
        auto bundle = build (c.cards);
        EXPECT_EQ (bundle->audioBackendInfo, c.info);
        EXPECT_EQ (bundle->audioInitFailed, c.failed);
        auto* device = bundle->getAudioDeviceManager().getCurrentAudioDevice();
        // A device must be open exactly when the row names one. A mismatch ends the test, so the
        // later rows do not run.
        ASSERT_EQ (device != nullptr, c.openDevice.isNotEmpty());
        if (device != nullptr)
        {
            EXPECT_EQ (device->getName(), c.openDevice);
            EXPECT_EQ (device->getCurrentBufferSizeSamples(), c.bufferSize);
            // Both outputs are active and no input is, though the cards offer two inputs and the
            // saved state names an input device.
            EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);
            EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 0);
        }
    }
}

// The limit is 64 characters. A mask of 63 zeros and a 1 is applied and leaves one active output.
// With 64 zeros before the 1 the mask is ignored and both outputs open, while the rest of the
// saved state still counts, as the unchanged backend text shows.
TEST_F (BundleTest, OverLongChannelMasksAreDroppedBeforeTheSavedStateIsApplied)
{
    struct Case
    {
        const char* name;
        int maskLength;
        int activeOutputs;
    };
    // A mask enables the channels of its 1 digits, lowest channel last: only channel 0 here.
    const Case cases[] = { { "64 characters kept", 64, 1 }, { "65 characters dropped", 65, 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto state = savedState ("ALSA", "Card A");
        state.setAttribute ("audioDeviceOutChans", juce::String::repeatedString ("0", c.maskLength - 1) + "1");
        writeSavedState (state);
        auto bundle = build ({ card ("ALSA", "Card A") });
        EXPECT_EQ (bundle->audioBackendInfo, "saved ALSA state");
        auto* device = bundle->getAudioDeviceManager().getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), c.activeOutputs);
    }
}

TEST_F (BundleTest, EachDeviceChangeSavesTheStateOfItsOwnTime)
{
    auto bundle = build ({ card ("ALSA", "Card A") });
    ASSERT_EQ (bundle->audioBackendInfo, "saved state failed; default device");
    EXPECT_EQ (stateOnDisk(), nullptr);   // the defaults nobody chose are not saved

    // The device manager reports changes through the message loop, hence the pump; each change
    // must queue one check of its own.
    changeDevice (*bundle, 128);
    ASSERT_TRUE (zarpo::testing::pumpUntil ([&] { return delayedChecks.size() == 1; }));
    changeDevice (*bundle, 0, 44100.0);
    ASSERT_TRUE (zarpo::testing::pumpUntil ([&] { return delayedChecks.size() == 2; }));
    EXPECT_EQ (stateOnDisk(), nullptr);   // nothing is saved before its check runs

    // Both changes are in place by now, so the first check writes 128 samples together with the
    // 44100 Hz of the second change.
    delayedChecks[0]();
    auto first = stateOnDisk();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getIntAttribute ("audioDeviceBufferSize"), 128);
    EXPECT_EQ (first->getDoubleAttribute ("audioDeviceRate"), 44100.0);   // the state of the check's own time

    // The second check saves again: what it writes comes back after the first save was removed.
    auto& settings = bundle->audioEngine.getPropertyStorage().getPropertiesFile();
    settings.removeValue ("audioDeviceState");
    settings.saveIfNeeded();
    ASSERT_EQ (stateOnDisk(), nullptr);
    delayedChecks[1]();
    EXPECT_NE (stateOnDisk(), nullptr);
}

TEST_F (BundleTest, AChangeJustBeforeClosingIsSavedByTheDestructorAndItsCheckDoesNothing)
{
    auto bundle = build ({ card ("ALSA", "Card A") });
    changeDevice (*bundle, 128);
    ASSERT_TRUE (zarpo::testing::pumpUntil ([&] { return delayedChecks.size() == 1; }));
    // The bundle goes while its check is still queued, so only the destructor can have written
    // what is read next.
    bundle.reset();

    auto saved = stateOnDisk();
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getIntAttribute ("audioDeviceBufferSize"), 128);

    // With the file deleted, a save by the late check would bring it back and show.
    ASSERT_TRUE (settingsFile().deleteFile());
    delayedChecks[0]();   // the bundle is gone: no save, and nothing of it is touched
    EXPECT_FALSE (settingsFile().exists());
    writeSavedState (*saved);

    // The next start applies what was saved.
    auto next = build ({ card ("ALSA", "Card A") });
    EXPECT_EQ (next->audioBackendInfo, "saved ALSA state");
    ASSERT_NE (next->getAudioDeviceManager().getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (next->getAudioDeviceManager().getCurrentAudioDevice()->getCurrentBufferSizeSamples(), 128);
}

TEST_F (BundleTest, TheProgramsTypesAndFormatsAreOffered)
{
    auto bundle = build ({});
    auto& plugins = bundle->audioEngine.getPluginManager();

    // The program's twelve own types.
    for (const char* type : { "zarpo_slicer", "zarpo_granular", "zarpo_spectrum_capture", "zarpo_zelzel", "zarpo_melisk", "zarpo_tullox",
                              "zarpo_mono_duplicator", "zarpo_mixer_channel", "zarpo_mastering_chain",
                              "zarpo_recording_capture", "zarpo_scribble", "linkAudioInput" })
    {
        SCOPED_TRACE (type);
        EXPECT_TRUE (plugins.isTypeRegistered (type));
    }
    // ... beside the engine's own.
    for (const char* type : { "volume", "level", "auxsend", "auxreturn", "vst" })
    {
        SCOPED_TRACE (type);
        EXPECT_TRUE (plugins.isTypeRegistered (type));
    }

    juce::StringArray formats;
    // The comparison below heeds order, so a format registered in another place fails as well as a
    // missing one.
    for (int i = 0; i < plugins.pluginFormatManager.getNumFormats(); ++i)
        formats.add (plugins.pluginFormatManager.getFormat (i)->getName());
    EXPECT_EQ (formats, juce::StringArray ({ "VST3", "LADSPA", "LV2", "CLAP" }));

    // The out-of-process scanner is the list's scanner, and the engine's abort reaches it.
    ASSERT_NE (bundle->getPluginScanner(), nullptr);
    // The hook is a function object that may be empty, so it is tested before the call, which must
    // then set the scanner's cancel flag.
    ASSERT_TRUE (plugins.abortCurrentPluginScan != nullptr);
    plugins.abortCurrentPluginScan();
    EXPECT_TRUE (bundle->getPluginScanner()->cancelRequested.load());
}

// Registers on a bare engine, without a ZarpoEngine around it: the mastering chain is there, while
// the two standalone types, which the test above finds in a bundle, are not.
TEST_F (BundleTest, ThePluginBuildsRegistrationLacksTheStandaloneTypes)
{
    zarpo::engine::Engine pluginEngine ("Zarpo", {}, std::make_unique<zarpo::testing::HeadlessBehaviour>());
    zarpo::registerZarpoPluginTypes (pluginEngine.getPluginManager());
    EXPECT_TRUE (pluginEngine.getPluginManager().isTypeRegistered ("zarpo_mastering_chain"));
    EXPECT_FALSE (pluginEngine.getPluginManager().isTypeRegistered ("zarpo_scribble"));
    EXPECT_FALSE (pluginEngine.getPluginManager().isTypeRegistered ("linkAudioInput"));
}

TEST_F (BundleTest, ANewMasterTrackGetsItsMasteringChain)
{
    auto bundle = build ({ card ("ALSA", "Card A") });
    // The project works on the bundle's engine, so it is declared after the bundle and destroyed
    // before it.
    zarpo::ZarpoProject project (bundle->audioEngine, zarpo::testing::handDrivenClock());
    project.ensureMasterTrack();
    ASSERT_NE (project.getMasterTrack(), nullptr);
    auto* mastering = project.getMasteringPlugin();
    ASSERT_NE (mastering, nullptr);
    EXPECT_EQ (mastering->getPluginType(), "zarpo_mastering_chain");
    EXPECT_TRUE (zarpo::testing::programLogContains ("Installed plugin scanner (VST3/AU/CLAP/LV2 out-of-process)"));
    EXPECT_LE (zarpo::testing::programLogCount ("Failed to create MasteringChainPlugin"), 0);   // -1: log not readable here
}

TEST_F (BundleTest, EngineLinesReachTheProgramLog)
{
    auto bundle = build ({});
    // A fresh Uuid makes the line unique, so an older line in the log cannot satisfy the search.
    const juce::String line = "engine line " + juce::Uuid().toString();
    ZARPO_ENGINE_LOG (bundle->audioEngine, zarpo::engine::EngineLogLevel::warn, line);
    EXPECT_TRUE (zarpo::testing::programLogContains (line));
}

TEST_F (BundleTest, TheTemporaryFolderGoesWithItsBundleOnly)
{
    // Two bundles at once show that each has a folder of its own and that removing the first
    // leaves the second's in place.
    auto first = build ({});
    auto second = build ({});
    const auto firstFolder = first->audioEngine.getTemporaryFileManager().getTempDirectory();
    const auto secondFolder = second->audioEngine.getTemporaryFileManager().getTempDirectory();
    ASSERT_TRUE (firstFolder.isDirectory());
    ASSERT_TRUE (secondFolder.isDirectory());
    ASSERT_NE (firstFolder, secondFolder);

    // A link inside points at a folder outside, which must survive the removal.
    const auto outside = home.getFolder().getChildFile ("outside");
    ASSERT_TRUE (outside.createDirectory());
    ASSERT_TRUE (outside.getChildFile ("keep.txt").replaceWithText ("kept"));
    // createSymbolicLink is called on the target and takes the link's place as its argument, so
    // "link" in the first folder leads to outside. A removal that followed it would delete
    // keep.txt.
    ASSERT_TRUE (outside.createSymbolicLink (firstFolder.getChildFile ("link"), true));
    ASSERT_TRUE (firstFolder.getChildFile ("PluginScanDeadMansPedal").replaceWithText ("x"));

    first.reset();
    EXPECT_FALSE (firstFolder.exists());
    EXPECT_TRUE (outside.getChildFile ("keep.txt").existsAsFile());
    EXPECT_TRUE (secondFolder.isDirectory());
    second.reset();
    EXPECT_FALSE (secondFolder.exists());
}

TEST_F (BundleTest, TheAudioServerEnvironmentIsRestored)
{
    struct SavedVariable
    {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<SavedVariable> saved;
    for (const char* name : { "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "ZARPO_REAL_PIPEWIRE_DIR" })
    {
        const char* value = std::getenv (name);
        saved.push_back ({ name, value != nullptr ? std::optional<std::string> (value) : std::nullopt });
    }

    ::setenv ("PIPEWIRE_REMOTE", "/dev/null/nonexistent", 1);
    ::unsetenv ("PIPEWIRE_RUNTIME_DIR");
    ::setenv ("ZARPO_REAL_PIPEWIRE_DIR", "/run/user/77/pw", 1);
    {
        // Building the bundle must unset PIPEWIRE_REMOTE and carry the value of
        // ZARPO_REAL_PIPEWIRE_DIR over to PIPEWIRE_RUNTIME_DIR.
        auto bundle = build ({});
        EXPECT_EQ (std::getenv ("PIPEWIRE_REMOTE"), nullptr);
        ASSERT_NE (std::getenv ("PIPEWIRE_RUNTIME_DIR"), nullptr);
        EXPECT_STREQ (std::getenv ("PIPEWIRE_RUNTIME_DIR"), "/run/user/77/pw");
    }

    for (const auto& v : saved)
    {
        if (v.value)
            ::setenv (v.name, v.value->c_str(), 1);
        else
            ::unsetenv (v.name);
    }
}

TEST_F (BundleTest, DialogsHaveTheirSizesAndAreScaledOnlyBeyondTheTolerance)
{
    zarpo::testing::ScopedLookAndFeel lookAndFeel;
    auto bundle = build ({ card ("ALSA", "Card A") });
    struct Case
    {
        float scale;
        // Whether the content comes inside a ScaledDialogContent. A scale of 1.005 lies within the
        // tolerance and keeps the plain sizes; at 1.5 they grow with it, 800 x 600 to 1200 x 900
        // and 440 x 620 to 660 x 930.
        bool wrapped;
        int pluginsWidth, pluginsHeight, audioWidth, audioHeight;
    };
    const Case cases[] = {
        { 1.0f, false, 800, 600, 440, 620 },
        { 1.005f, false, 800, 600, 440, 620 },
        { 1.5f, true, 1200, 900, 660, 930 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        // globalUIScale gives access to one shared value, so it is set before the two dialogs'
        // contents are made and put back to 1 at the end.
        zarpo::globalUIScale() = c.scale;
        auto plugins = bundle->createPluginListContent();
        auto audio = bundle->createAudioSettingsContent();
        EXPECT_EQ (dynamic_cast<zarpo::ScaledDialogContent*> (plugins.get()) != nullptr, c.wrapped);
        EXPECT_EQ (dynamic_cast<zarpo::ScaledDialogContent*> (audio.get()) != nullptr, c.wrapped);
        EXPECT_EQ (plugins->getWidth(), c.pluginsWidth);
        EXPECT_EQ (plugins->getHeight(), c.pluginsHeight);
        EXPECT_EQ (audio->getWidth(), c.audioWidth);
        EXPECT_EQ (audio->getHeight(), c.audioHeight);
        if (! c.wrapped)
        {
            EXPECT_NE (dynamic_cast<juce::PluginListComponent*> (plugins.get()), nullptr);
            // The selector sits 12 pixels inside the panel on every side.
            ASSERT_EQ (audio->getNumChildComponents(), 1);
            auto* selector = dynamic_cast<juce::AudioDeviceSelectorComponent*> (audio->getChildComponent (0));
            ASSERT_NE (selector, nullptr);
            // (The selector then fits its own height to what it shows.)
            EXPECT_EQ (selector->getPosition(), juce::Point<int> (12, 12));
            // The panel's 440 less 12 on either side.
            EXPECT_EQ (selector->getWidth(), 416);
        }
    }
    zarpo::globalUIScale() = 1.0f;
}

namespace
{
// Looks through the program's top-level windows by title and returns the first match, or null when
// none is open yet, which lets a caller poll it.
juce::DialogWindow* findDialog (const juce::String& title)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (dialog->getName() == title)
                return dialog;
    return nullptr;
}
} // namespace

TEST_F (BundleTest, DialogsOpenAsWindowsOfTheirOwn)
{
    zarpo::testing::ScopedLookAndFeel lookAndFeel;
    auto bundle = build ({ card ("ALSA", "Card A") });
    struct Case
    {
        const char* title;
        float scale;
        int width, height;
        const char* shot;
    };
    const Case cases[] = {
        { "Plugins", 1.0f, 800, 600, "plugins" },
        { "Plugins", 1.5f, 1200, 900, "plugins-scale-1.5" },
        { "Audio Settings", 1.0f, 440, 620, "audio-settings" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shot);
        zarpo::globalUIScale() = c.scale;
        if (juce::String (c.title) == "Plugins")
            bundle->showPluginList();
        else
            bundle->showAudioDeviceSettings();
        juce::DialogWindow* dialog = nullptr;
        // The window may appear only once the message loop has run. The condition both polls for
        // it and keeps the pointer for the lines below.
        ASSERT_TRUE (zarpo::testing::pumpUntil ([&] { return (dialog = findDialog (c.title)) != nullptr; }));
        auto* content = dialog->getContentComponent();
        ASSERT_NE (content, nullptr);
        EXPECT_EQ (dynamic_cast<zarpo::ScaledDialogContent*> (content) != nullptr, c.scale != 1.0f);
        // The window then fits the content into its frame; the shot is of the content at its size.
        content->setSize (c.width, c.height);
        EXPECT_TRUE (dialog->isUsingNativeTitleBar());
        EXPECT_TRUE (dialog->isResizable());
        zarpo::testing::saveShot (zarpo::testing::snapshotOf (*content), "ZarpoEngine", c.shot);
        // The test removes the window itself: the first two rows share the title "Plugins", and
        // findDialog could otherwise return the window of the row before.
        delete dialog;
    }
    zarpo::globalUIScale() = 1.0f;
}

namespace
{
/** A JACK server of its own on the dummy driver, named so that only this test's clients reach it.
    It is stopped with SIGTERM, so that it takes its entry out of JACK's shared registry. */
class DummyJackServer
{
public:
    // Process id and a random number make up the name, so servers of parallel test runs do not
    // meet. A jackd that is missing or fails causes no exception; running stays false for the test
    // to read.
    DummyJackServer()
        : name ("zarpo-test-" + juce::String ((int) ::getpid()) + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()))
    {
        // arguments points into this string, so it has to live until posix_spawnp has returned.
        const std::string nameText = name.toStdString();
        // The list ends with a null pointer, as posix_spawnp requires. The dummy driver gets a
        // rate of 48000 and 256 frames per period.
        const char* arguments[] = { "jackd", "--no-realtime", "--name", nameText.c_str(), "-d", "dummy", "-r", "48000", "-p", "256", nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
        const bool spawned = posix_spawnp (&pid, "jackd", &actions, nullptr, (char* const*) arguments, environ) == 0;
        posix_spawn_file_actions_destroy (&actions);
        if (! spawned)
        {
            // Puts back -1, the mark for no server, since a failed spawn leaves pid without a
            // defined value. The destructor then sends no signal.
            pid = -1;
            return;
        }
        // Running once its clients can list its ports; a server that cannot start ends at once.
        running = zarpo::testing::pumpUntil ([this] { return hasEnded() || listPorts().isNotEmpty(); }, 30000) && ! hasEnded();
    }

    ~DummyJackServer()
    {
        // Nothing is signalled when the server was not started or has already ended, since its pid
        // may by then belong to another process.
        if (pid > 0 && ! hasEnded())
        {
            ::kill (pid, SIGTERM);
            // The blocking waitpid reaps the server and returns only when it is gone, so its own
            // cleanup is over before the test goes on.
            int status = 0;
            ::waitpid (pid, &status, 0);
        }
    }

    juce::String listPorts() const
    {
        juce::ChildProcess lister;
        if (! lister.start (juce::StringArray { "jack_lsp", "-s", name }, juce::ChildProcess::wantStdOut))
            return {};
        // Reading lasts until jack_lsp closes its output, so the exit code is asked for
        // afterwards. A failed lister gives an empty string, the same as a server without ports.
        const auto output = lister.readAllProcessOutput();
        return lister.getExitCode() == 0 ? output : juce::String();
    }

    const juce::String name;
    // True only if the server listed a port within 30 seconds and had not ended.
    bool running = false;

private:
    bool hasEnded()
    {
        // A child can be reaped just once: a second waitpid would return -1 and look like a server
        // still running, so the answer is remembered. With WNOHANG the call returns 0 at once
        // while the child runs, and its pid after it has ended.
        if (ended)
            return true;
        int status = 0;
        ended = ::waitpid (pid, &status, WNOHANG) == pid;
        return ended;
    }

    pid_t pid = -1;
    bool ended = false;
};

/** Sets an environment variable while alive. */
class ScopedVariable
{
public:
    ScopedVariable (const char* variableName, const juce::String& value) : name (variableName)
    {
        // previous stays empty when the variable was unset, and the destructor then removes the
        // variable instead of setting it.
        if (const char* old = std::getenv (name))
            previous = old;
        ::setenv (name, value.toRawUTF8(), 1);
    }
    ~ScopedVariable()
    {
        if (previous)
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    // Kept as a pointer, so the name passed in must outlive the object; the callers here pass
    // literals.
    const char* name;
    std::optional<std::string> previous;
};

/** Points the program's JACK clients, and jack_lsp, at a server while alive; none of them starts
    a server of its own when it finds none. */
class ScopedJackServerName
{
public:
    explicit ScopedJackServerName (const juce::String& name) : server ("JACK_DEFAULT_SERVER", name) {}

private:
    // Declared first, so it is in force before the server name changes and is undone last.
    ScopedVariable noAutoStart { "JACK_NO_START_SERVER", "1" };
    ScopedVariable server;
};
} // namespace

TEST (BundleWithSystemDevices, PlaysOnARunningJackServer)
{
    zarpo::testing::TempHome home;
    // Prints something only if both programs are found; without them the test is skipped instead
    // of failing.
    if (juce::ChildProcess probe; ! probe.start ("sh -c \"command -v jackd && command -v jack_lsp\"") || probe.readAllProcessOutput().isEmpty())
        GTEST_SKIP() << "Debian's jackd2 is not installed";
    // Has to come before the server, whose constructor already runs jack_lsp to see whether ports
    // can be listed.
    ScopedVariable noAutoStart ("JACK_NO_START_SERVER", "1");   // jack_lsp must not start a server itself
    DummyJackServer server;
    if (! server.running)
        GTEST_SKIP() << "jackd could not run its dummy driver here";
    ScopedJackServerName useServer (server.name);

    // Declared after the server and its name, so it is destroyed first and closes its JACK client
    // while that server still runs.
    ZarpoEngine bundle;
    EXPECT_EQ (bundle.audioBackendInfo, "JACK");
    EXPECT_FALSE (bundle.audioInitFailed);
    auto* device = bundle.getAudioDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getTypeName(), "JACK");
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);

    // The program's own client shows its two outputs beside the server's ports.
    juce::StringArray ownPorts;
    // The server's own ports begin with "system:". Its name is random, so what remains is taken to
    // be this bundle's.
    for (const auto& port : juce::StringArray::fromLines (server.listPorts()))
        if (port.isNotEmpty() && ! port.startsWith ("system:"))
            ownPorts.add (port);
    EXPECT_GE (ownPorts.size(), 2) << server.listPorts();
}

TEST (BundleWithSystemDevices, WithoutAnyDeviceItReportsAndTheProjectStillPlays)
{
    zarpo::testing::TempHome home;
    // No server by this name runs, so JACK cannot open; whether a sound card opens depends on the machine.
    ScopedJackServerName noServer ("zarpo-no-such-server-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
    std::unique_ptr<ZarpoEngine> bundle;
    ASSERT_NO_THROW (bundle = std::make_unique<ZarpoEngine>());
    EXPECT_NE (bundle->audioBackendInfo, "JACK");
    // Only the end is compared, because a note that JACK was found but failed may stand in front
    // of the outcome.
    EXPECT_TRUE (bundle->audioBackendInfo.endsWith ("default device") || bundle->audioBackendInfo.endsWith ("all backends failed")
                 || bundle->audioBackendInfo.endsWith ("saved ALSA state"))
        << bundle->audioBackendInfo;
    // Holds on any machine: the flag must be set exactly when no device is open.
    EXPECT_EQ (bundle->audioInitFailed, bundle->getAudioDeviceManager().getCurrentAudioDevice() == nullptr);

    zarpo::ZarpoProject project (bundle->audioEngine);
    project.play();
    // The clock has to move past beat 0 even when no sound card opened.
    EXPECT_TRUE (zarpo::testing::pumpUntil ([&] { return project.getClock().getCurrentBeat() > 0.0; }));
    project.stop();
}

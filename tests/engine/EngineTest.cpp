/*
 * Tests the engine's services and the built-in plug-ins through the objects callers use. Early
 * tests build bare engines inside a temporary home and look at settings, temporary folders and
 * error reports on disk. Later ones use the headless harness: they play constant-valued sources
 * for some blocks and read the final samples, when levels have settled, to check volume, pan and
 * aux routing. Parameter tests also pin down which thread listeners are called on and how often.
 */
#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

#include "engine/support/HeadlessEngine.h"
#include "support/AllocationCounter.h"

namespace zarpo::engine::testing
{
namespace
{
// Keeps the engines built here away from real audio hardware.
class NoDevices : public EngineBehaviour
{
public:
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

// The engine takes ownership of this object, so the count lives with the test and is reached by
// reference.
class CountingUI : public UIBehaviour
{
public:
    explicit CountingUI (int& count) : warnings (count) {}
    void showWarningAlert (const juce::String&, const juce::String&) override { ++warnings; }

private:
    int& warnings;
};
} // namespace

TEST (Engine, KeepsItsSettingsInTheApplicationDataFolder)
{
    // Declared before the engines so that it is destroyed after them.
    zarpo::testing::TempHome home;
    {
        Engine engine ("Zarpo", nullptr, std::make_unique<NoDevices>());
        EXPECT_EQ (engine.getPropertyStorage().getSettingsFile().getFullPathName(),
                   home.getAppDataFolder().getChildFile ("Settings.xml").getFullPathName());
        engine.getPropertyStorage().getPropertiesFile().setValue ("audioDeviceState", "kept");
    }
    // The first engine is gone by now, so the value can only come from the file it left behind.
    Engine again ("Zarpo", nullptr, std::make_unique<NoDevices>());
    EXPECT_EQ (again.getPropertyStorage().getPropertiesFile().getValue ("audioDeviceState"), "kept");
}

TEST (Engine, EachEngineHasItsOwnPrivateTemporaryFolderRemovedWithIt)
{
    zarpo::testing::TempHome home;
    juce::File firstFolder;
    {
        Engine first ("Zarpo", nullptr, std::make_unique<NoDevices>());
        Engine second ("Zarpo", nullptr, std::make_unique<NoDevices>());
        firstFolder = first.getTemporaryFileManager().getTempDirectory();
        ASSERT_TRUE (firstFolder.isDirectory());
        EXPECT_NE (firstFolder, second.getTemporaryFileManager().getTempDirectory());

        struct stat info {};
        ASSERT_EQ (::stat (firstFolder.getFullPathName().toRawUTF8(), &info), 0);
        // The folder itself must be exactly owner-only; for its parent it is enough that group and
        // others have no rights.
        EXPECT_EQ (info.st_mode & 0777, 0700u);
        ASSERT_EQ (::stat (firstFolder.getParentDirectory().getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 0077, 0u);

        struct Case
        {
            const char* name;
            const char* untrusted;
        };
        // Whatever name is passed in, the result must lie directly inside the engine's folder:
        // neither the path with "../" nor the bare ".." may climb out, and an empty name must
        // still give a file within it.
        const Case cases[] = { { "plain", "Untitled.zarpoedit" }, { "path", "../../etc/passwd" }, { "dots", ".." }, { "empty", "" } };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            EXPECT_EQ (first.getTemporaryFileManager().getTempFile (c.untrusted).getParentDirectory(), firstFolder);
        }
        // Leaves something inside, so removal has to work on a folder that is not empty.
        firstFolder.getChildFile ("PluginScanDeadMansPedal").replaceWithText ("x");
    }
    EXPECT_FALSE (firstFolder.exists());
}

TEST (Engine, FailedSaveIsReportedThroughTheWarningAlert)
{
    zarpo::testing::TempHome home;
    int warnings = 0;
    Engine engine ("Zarpo", std::make_unique<CountingUI> (warnings), std::make_unique<NoDevices>());
    juce::String lastError;
    engine.setLogSink ([&] (int level, const char*, int, const juce::String& m) { if (level == 3) lastError = m; });
    auto edit = Edit::createEmpty (engine, {});
    const auto blocker = home.getFolder().getChildFile ("file");
    // A regular file stands where the save needs a folder, so writing fails whatever the user's
    // permissions are.
    blocker.replaceWithText ("not a folder");
    EXPECT_FALSE (edit->saveToFile (blocker.getChildFile ("edit.zarpoedit")));
    EXPECT_EQ (warnings, 1);
    EXPECT_TRUE (lastError.contains ("edit.zarpoedit"));
    // With false the failure is reported by the return value alone, so the alert count stays at 1.
    EXPECT_FALSE (edit->saveToFile (blocker.getChildFile ("edit.zarpoedit"), false));
    EXPECT_EQ (warnings, 1);
}

TEST (PluginManager, CreatesRegisteredTypesAndNothingForUnknownOnes)
{
    HeadlessEngine h;
    auto& manager = h.engine->getPluginManager();
    for (auto* type : { "volume", "level", "auxsend", "auxreturn", "vst", "4osc", "sampler", "reverb",
                        "delay", "4bandEq", "compressor", "chorus", "phaser", "lowpass" })
    {
        SCOPED_TRACE (type);
        EXPECT_TRUE (manager.isTypeRegistered (type));
    }
    EXPECT_EQ (h.edit->getPluginCache().createNewPlugin ("no_such_type", {}), nullptr);
    auto volume = h.edit->getPluginCache().createNewPlugin ("volume", {});
    ASSERT_NE (volume, nullptr);
    EXPECT_EQ (volume->getPluginType(), "volume");
    // The cache finds a plug-in by its id even before it has been put on a track.
    EXPECT_EQ (h.edit->getPluginCache().getPluginFor (volume->itemID), volume);

    juce::StringArray formats;
    for (auto* f : manager.pluginFormatManager.getFormats())
        formats.add (f->getName());
    // Joining the names checks the order and rules out additional formats.
    EXPECT_EQ (formats.joinIntoString (","), "VST3,LADSPA,LV2");
}

TEST (Edit, NewTracksCarryVolumeThenLevelMeterAndAreAppended)
{
    HeadlessEngine h;
    h.edit->ensureNumberOfAudioTracks (3);
    const auto tracks = getAudioTracks (*h.edit);
    ASSERT_EQ (tracks.size(), 3);
    for (auto* t : tracks)
    {
        ASSERT_EQ (t->pluginList.size(), 2);
        EXPECT_NE (dynamic_cast<VolumeAndPanPlugin*> (t->pluginList[0]), nullptr);
        EXPECT_NE (dynamic_cast<LevelMeterPlugin*> (t->pluginList[1]), nullptr);
        EXPECT_EQ (t->getVolumePlugin(), t->pluginList[0]);
        EXPECT_NE (t->getOutput().getOutputDeviceID(), "");
    }
    auto* last = h.edit->insertNewAudioTrack();
    EXPECT_EQ (getAudioTracks (*h.edit).getLast(), last);
    // Asking for fewer tracks than exist removes none: three plus the appended one remain.
    h.edit->ensureNumberOfAudioTracks (2);
    EXPECT_EQ (h.edit->getNumAudioTracks(), 4);
    EXPECT_NE (h.edit->getMasterVolumePlugin(), nullptr);
}

TEST (Edit, NodeTaggedTrackIsFoundBeforeATrackOfTheSameName)
{
    HeadlessEngine h;
    auto& untagged = h.track ({}, "Pad");
    auto& tagged = h.track ({}, "Pad");
    tagged.setNodeId ("{b}");
    EXPECT_EQ (h.edit->findAudioTrackNamed ("Pad").get(), &untagged);
    EXPECT_EQ (h.edit->findAudioTrackForNode ("{b}").get(), &tagged);
    EXPECT_EQ (h.edit->findAudioTrackForNode ("{a}"), nullptr);
    // An empty id must not match the first track, which was never given one.
    EXPECT_EQ (h.edit->findAudioTrackForNode (""), nullptr);
}

TEST (VolumeAndPanPlugin, FaderLawAndBalance)
{
    struct Case
    {
        const char* name;
        float dB, position;
    };
    // The positions follow 10^((dB - 6) / 60): 0 dB gives 10^-0.1 = 0.794 and -60 dB gives 10^-1.1
    // = 0.079. At -100 dB the formula would give 0.017, but the bottom of the fader is pinned to
    // 0.
    const Case cases[] = {
        { "+6 dB", 6.0f, 1.0f }, { "0 dB", 0.0f, 0.7943282f }, { "-60 dB", -60.0f, 0.0794328f }, { "-100 dB", -100.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (decibelsToVolumeFaderPosition (c.dB), c.position, 1.0e-5f);
        EXPECT_NEAR (volumeFaderPositionToDB (c.position), c.dB, 1.0e-3f);
    }
    // Values outside the range stop at its ends in both directions.
    EXPECT_FLOAT_EQ (decibelsToVolumeFaderPosition (20.0f), 1.0f);
    EXPECT_FLOAT_EQ (volumeFaderPositionToDB (-1.0f), -100.0f);

    HeadlessEngine h;
    auto& t = h.track ({ TestSource::xmlTypeName });
    h.first<TestSource> (t)->setValues (0.5f, 0.5f);
    // Fully right silences the left side and leaves the right at its original 0.5, with no boost
    // to make up for the lost side.
    t.getVolumePlugin()->setPan (1.0f);
    const auto out = h.run (40);
    EXPECT_NEAR (out.getSample (0, out.getNumSamples() - 1), 0.0f, 1.0e-4f);
    EXPECT_NEAR (out.getSample (1, out.getNumSamples() - 1), 0.5f, 1.0e-4f);
}

TEST (VolumeAndPanPlugin, ModulatedFromAClockThreadAllocatesAndPostsNothingAndTellsTheMessageThreadLater)
{
    // A node's modulated gain and pan reach the plug-in from the clock thread at every step.
    struct Recorder : AutomatableParameter::Listener
    {
        void currentValueChanged (AutomatableParameter&) override
        {
            ++calls;
            // Calls from the wrong thread are counted instead of asserted, since the callback may
            // run outside the test's own thread.
            offMessageThread += juce::MessageManager::existsAndIsCurrentThread() ? 0 : 1;
        }
        int calls = 0, offMessageThread = 0;
    };
    HeadlessEngine h;
    auto* volume = h.track().getVolumePlugin();
    Recorder volumeHeard, panHeard;
    volume->volParam->addListener (&volumeHeard);
    volume->panParam->addListener (&panHeard);

    zarpo::testing::AllocationCounts counted;
    std::thread clock ([&]
    {
        // Created inside the thread, around the loop alone, so starting the thread is not counted.
        zarpo::testing::ScopedAllocationCount count;
        for (int step = 0; step < 2000; ++step)
        {
            // The steps sweep the volume from -40 to -1 dB and the pan from -1 to 1, so nearly
            // every call brings a new value.
            volume->setVolumeDb (-40.0f + (float) (step % 40));
            volume->setPan ((float) (step % 21 - 10) / 10.0f);
        }
        counted = count.get();
    });
    clock.join();
    EXPECT_EQ (counted.total(), 0);
    EXPECT_EQ (volumeHeard.calls + panHeard.calls, 0) << "nothing reaches a listener off the message thread";

    MessageThreadNotifier::deliverPending();
    // Two thousand changes collapse into a single call per parameter, made when the message thread
    // delivers them.
    EXPECT_EQ (volumeHeard.calls, 1);
    EXPECT_EQ (panHeard.calls, 1);
    EXPECT_EQ (volumeHeard.offMessageThread + panHeard.offMessageThread, 0);
    // The last step wins: 1999 % 40 = 39 gives -1 dB, and 1999 % 21 = 4 gives a pan of -0.6.
    EXPECT_NEAR (volume->getVolumeDb(), -40.0f + 1999 % 40, 1.0e-3f);
    EXPECT_FLOAT_EQ (volume->getPan(), (float) (1999 % 21 - 10) / 10.0f);

    // The timer delivers by itself too, while the message loop runs.
    volume->setPan (0.25f);
    std::thread ([&] { volume->setPan (-0.25f); }).join();
    // The number of turns is limited, so a timer that never fires makes the test fail rather than
    // hang.
    for (int turn = 0; turn < 1000 && panHeard.calls < 3; ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    // One call from the delivery above, one from the change made on this thread and one from the
    // other thread's change. Had the first change also been deferred, the two would have merged.
    EXPECT_EQ (panHeard.calls, 3);
    // The recorders go out of scope before the harness, so they must be detached here.
    volume->volParam->removeListener (&volumeHeard);
    volume->panParam->removeListener (&panHeard);
}

TEST (AuxSendPlugin, BusNumberWrittenThroughTheSettingRecompilesThePlan)
{
    HeadlessEngine h;
    auto& a = h.track ({ TestSource::xmlTypeName, AuxSendPlugin::xmlTypeName }, "A");
    h.first<TestSource> (a)->setValues (0.5f, 0.5f);
    auto* send = h.first<AuxSendPlugin> (a);
    send->setGainDb (0.0f);
    auto& r = h.track ({ AuxReturnPlugin::xmlTypeName }, "R");
    h.first<AuxReturnPlugin> (r)->busNumber.setValue (1);
    auto out = h.run (40);
    // Send and return are on different buses, so only the direct 0.5 is heard.
    EXPECT_NEAR (out.getSample (0, out.getNumSamples() - 1), 0.5f, 1.0e-3f);

    // Writing the setting directly, not through setBusNumber, must be enough to connect the two:
    // 0.5 direct plus 0.5 returned makes 1.0.
    send->busNumber.setValue (1);
    out = h.run (40);
    EXPECT_NEAR (out.getSample (0, out.getNumSamples() - 1), 1.0f, 1.0e-3f);
}

TEST (AuxReturnPlugin, BusNoSendFedInTheBlockIsSilentNotWhatEarlierBlocksLeft)
{
    HeadlessEngine h;
    auto& a = h.track ({ TestSource::xmlTypeName, AuxSendPlugin::xmlTypeName }, "A");
    h.first<TestSource> (a)->setValues (0.5f, 0.5f);
    auto* send = h.first<AuxSendPlugin> (a);
    send->setGainDb (0.0f);
    send->busNumber.setValue (2);
    auto& r = h.track ({ AuxReturnPlugin::xmlTypeName }, "R");
    h.first<AuxReturnPlugin> (r)->busNumber.setValue (2);
    auto out = h.run (40);
    EXPECT_NEAR (out.getSample (0, out.getNumSamples() - 1), 1.0f, 1.0e-3f) << "direct and returned";

    // A muted track feeds no send; the bus still holds the last fed block's samples.
    a.setMute (true);
    out = h.run (40);
    // Only the last 64 samples are judged, long after the mute has taken effect. A return that
    // replayed the bus's old contents would still show 0.5 here.
    EXPECT_NEAR (out.getMagnitude (0, out.getNumSamples() - 64, 64), 0.0f, 1.0e-6f);
}
} // namespace zarpo::engine::testing

namespace zarpo::engine::testing
{
TEST (AutomatableParameter, ClampsAndTellsListenersOnTheMessageThreadOnlyWhenAsked)
{
    struct Counter : AutomatableParameter::Listener
    {
        void currentValueChanged (AutomatableParameter&) override { ++calls; }
        int calls = 0;
    };
    AutomatableParameter param ("gain", "Gain", { -100.0f, 6.0f }, 0.0f, "gain");
    Counter counter;
    param.addListener (&counter);

    struct Case
    {
        const char* name;
        float set, expected;
        juce::NotificationType notification;
        int calls;
    };
    // The calls column is a running total, because one counter and one parameter serve all rows,
    // so their order matters. Setting 20 is clamped to 6 and notified; setting -100 again changes
    // nothing and stays silent; a value that is not a number is ignored, leaving -100 in place.
    const Case cases[] = {
        { "in range, quiet", -12.0f, -12.0f, juce::dontSendNotification, 0 },
        { "too high, notified", 20.0f, 6.0f, juce::sendNotification, 1 },
        { "too low, notified", -500.0f, -100.0f, juce::sendNotificationSync, 2 },
        { "same value again", -100.0f, -100.0f, juce::sendNotification, 2 },
        { "not a number", std::nanf (""), -100.0f, juce::sendNotification, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        param.setParameter (c.set, c.notification);
        EXPECT_FLOAT_EQ (param.getCurrentValue(), c.expected);
        EXPECT_EQ (counter.calls, c.calls);
    }
    param.removeListener (&counter);
}
} // namespace zarpo::engine::testing

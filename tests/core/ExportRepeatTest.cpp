// An export is the song its seeds make: the same project exports the same audio every time, however
// long it played live before.
#include "DemoProjects.h"

#include "audio/ZarpoPluginTypes.h"
#include "core/ExportRenderJob.h"
#include "core/ZarpoProject.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/TransportControl.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "support/HandDrivenProject.h"
#include "support/TempHome.h"

#include <ZarpoBinaryData.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace zarpo
{
namespace
{
// Only this much of a demo is rendered, so the comparisons say nothing about what comes later in
// the song.
constexpr double exportSeconds = 4.0;

/** A demo loaded from the program's own copy onto an engine without devices. */
struct LoadedDemo
{
    // Declared before the project so that it is built first and destroyed last; the project is
    // made from a reference to it.
    engine::Engine engine { "ZarpoTest", nullptr, std::make_unique<testing::HeadlessBehaviour>() };
    std::unique_ptr<ZarpoProject> project;

    // Registers the plugin types before the project loads, then writes the demo's bytes to a real
    // file, as the project loads from one. Failure is not thrown but left in loaded, which a test
    // must check before it plays or exports.
    LoadedDemo (int index, const juce::File& folder)
    {
        engine::registerBuiltInInstrumentsAndEffects (engine.getPluginManager());
        registerZarpoPluginTypes (engine.getPluginManager());
        project = std::make_unique<ZarpoProject> (engine, testing::handDrivenClock());

        const auto& demo = demos::getDemos()[(size_t) index];
        int size = 0;
        const auto* data = ZarpoBinaryData::getNamedResource (demo.resourceName, size);
        const auto file = folder.getChildFile (demo.fileName);
        // The chain stops at the first failure: without data nothing is written, and without a
        // written file nothing is loaded.
        loaded = data != nullptr && file.replaceWithData (data, (size_t) size) && project->loadFromFile (file);
        if (loaded)
        {
            project->reconnectNodesAfterLoad();
            project->ensureMasterTrack();
        }
    }

    ~LoadedDemo() { project.reset(); }

    /** Plays live for a while on the hand-driven clock, then stops as the user would. */
    void playFor (double milliseconds)
    {
        project->play();
        // Time moves in steps of 1 ms by hand, so 2500 ms are 2500 calls and the machine's speed
        // has no part in it.
        for (double t = 0.0; t < milliseconds; t += 1.0)
            project->getClock().advanceManually (1.0);
        project->stop();
    }

    /** Exports the mix (and with stems, every track of a node) into a fresh folder of this name. */
    juce::File exportInto (const juce::File& folder, bool stems)
    {
        // The tests use the same folder names for one demo after another; without this, files of
        // the previous demo would be compared too.
        folder.deleteRecursively();
        folder.createDirectory();
        ExportRenderJob::Setup setup;
        setup.project = project.get();
        setup.edit = project->getEdit();
        setup.scope = 0;
        setup.trackOutput = stems ? 1 : 0;
        setup.renderLengthSeconds = exportSeconds;
        setup.exportFolder = folder;
        setup.baseName = "Demo";
        setup.nameTag = "export";
        if (stems)
        {
            int number = 1;
            // Tracks with a "~" name are left out. The number goes up only for a track that is
            // taken, so the stems are numbered from 1 without gaps.
            for (auto* track : project->getEdit()->getAudioTracks())
                if (! track->getName().startsWith ("~"))
                    setup.tracks.push_back ({ track, track->getName(), number++ });
        }
        project->getEdit()->getTransport().freePlaybackContext();
        ExportRenderJob job (setup);
        job.run();
        return folder;
    }

    bool loaded = false;
};

// Gives an empty buffer when the file can't be read; firstDifference relies on that to report it.
juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    juce::AudioBuffer<float> buffer;
    if (reader == nullptr)
        return buffer;
    buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    return buffer;
}

/** Where two renders first part, or empty when they are the same sample for sample. */
juce::String firstDifference (const juce::File& a, const juce::File& b)
{
    const auto x = readWav (a), y = readWav (b);
    // Without this, two unreadable files would count as equal. If only the second is unreadable,
    // the size check reports it.
    if (x.getNumSamples() == 0)
        return a.getFileName() + " has no audio";
    if (x.getNumChannels() != y.getNumChannels() || x.getNumSamples() != y.getNumSamples())
        return a.getFileName() + ": sizes differ";
    for (int c = 0; c < x.getNumChannels(); ++c)
        for (int i = 0; i < x.getNumSamples(); ++i)
            if (x.getSample (c, i) != y.getSample (c, i))
                return a.getFileName() + ": channel " + juce::String (c) + " differs from sample " + juce::String (i);
    return {};
}

/** Every file of the first folder, compared with the file of that name in the second. */
void expectSameFiles (const juce::File& first, const juce::File& second)
{
    const auto files = first.findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_FALSE (files.isEmpty());
    for (const auto& file : files)
        EXPECT_EQ (firstDifference (file, second.getChildFile (file.getFileName())), juce::String()) << file.getFileName();
}
} // namespace

// Both exports come from one loaded project, so the first must not leave anything behind that
// changes the second.
TEST (ExportRepeat, EveryDemoExportsTheSameMixTwice)
{
    testing::TempHome home;
    for (int index = 0; index < demos::numDemos; ++index)
    {
        SCOPED_TRACE (demos::getDemos()[(size_t) index].fileName);
        LoadedDemo demo (index, home.getFolder());
        ASSERT_TRUE (demo.loaded);
        const auto first = demo.exportInto (home.getFolder().getChildFile ("first"), false);
        const auto second = demo.exportInto (home.getFolder().getChildFile ("second"), false);
        expectSameFiles (first, second);
    }
}

TEST (ExportRepeat, StemsRepeatAndAnExportAfterLivePlayEqualsOneFromAFreshLoad)
{
    testing::TempHome home;
    // The stride visits the first and the last demo only: with five demos, 0 and 4. It needs at
    // least two, since a stride of 0 would never end the loop.
    for (int index = 0; index < demos::numDemos; index += demos::numDemos - 1)
    {
        SCOPED_TRACE (demos::getDemos()[(size_t) index].fileName);
        LoadedDemo played (index, home.getFolder());
        ASSERT_TRUE (played.loaded);
        played.playFor (2500.0);
        const auto afterPlay = played.exportInto (home.getFolder().getChildFile ("afterPlay"), true);
        // A different length from the first stretch, so the two exports follow different amounts
        // of live play.
        played.playFor (700.0);
        const auto again = played.exportInto (home.getFolder().getChildFile ("again"), true);
        expectSameFiles (afterPlay, again);

        LoadedDemo fresh (index, home.getFolder());
        ASSERT_TRUE (fresh.loaded);
        const auto fromLoad = fresh.exportInto (home.getFolder().getChildFile ("fresh"), true);
        // The export after 700 ms more was found equal to afterPlay, so this one comparison ties
        // the fresh load to both.
        expectSameFiles (fromLoad, afterPlay);
    }
}
} // namespace zarpo

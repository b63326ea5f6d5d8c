/*
 * Runs CLAP plug-ins inside a headless engine, as external plug-ins of an edit rather than through
 * the format class alone. A test describes a fixture file, creates the plug-in from that
 * description, puts it behind a constant source and renders a short file offline. The edit then
 * goes through XML into a new one, where identity, parameter values and opaque state are compared.
 * Constant input makes the last rendered sample enough to judge the signal path.
 */
#include "engine/support/ClipTestSupport.h"
#include "engine/support/HeadlessEngine.h"
#include "juce_clap_hosting/ClapTestFixtures.h"

#include <gtest/gtest.h>

namespace zarpo::engine::testing
{
namespace
{
using zarpo::testing::clap::describe;
using zarpo::testing::clap::fixture;
using zarpo::testing::clap::Probe;

/** An engine whose format manager holds CLAP after the framework's formats, as the bundles make it. */
struct ClapEngine : HeadlessEngine
{
    ClapEngine()
    {
        engine->getPluginManager().pluginFormatManager.addFormat (new juce::CLAPPluginFormat());
    }

    juce::CLAPPluginFormat& clap()
    {
        auto& formats = engine->getPluginManager().pluginFormatManager;
        // The constructor appended CLAP, so it is the last format. Adding another one after it
        // would make this cast null and the dereference invalid.
        return *dynamic_cast<juce::CLAPPluginFormat*> (formats.getFormat (formats.getNumFormats() - 1));
    }

    ExternalPlugin::Ptr hosted (const juce::PluginDescription& description)
    {
        auto plugin = edit->getPluginCache().createNewPlugin (ExternalPlugin::xmlTypeName, description);
        // The Ptr return type takes its own reference before the local one is released. The result
        // is null if the cache made no external plug-in.
        return dynamic_cast<ExternalPlugin*> (plugin.get());
    }

    /** A track "Amp" of a 0.5 source into the plug-in. */
    AudioTrack& sourceInto (ExternalPlugin::Ptr plugin)
    {
        auto& t = track ({ TestSource::xmlTypeName }, "Amp");
        first<TestSource> (t)->setValues (0.5f, 0.5f);
        t.pluginList.insertPlugin (plugin, 1);
        return t;
    }

    /** The last sample of each side of a 0.1 s offline render of the track. */
    std::pair<float, float> renderLastSamples (AudioTrack& t)
    {
        // The live playback graph is given up first, because the offline render uses the same
        // plug-in objects.
        edit->getTransport().freePlaybackContext();
        Renderer::Parameters p;
        p.edit = edit.get();
        p.destFile = engine->getTemporaryFileManager().getTempFile ("clap.wav");
        p.time = { 0.0, 0.1 };
        p.tracksToDo.setBit (edit->getAllTracks().indexOf (&t));
        // A failed render gives -1 on both sides, which no expected level here (0.25 or 0.5) can
        // be mistaken for.
        if (! Renderer::renderToFile (p))
            return { -1.0f, -1.0f };
        const auto audio = readWav (*this, p.destFile);
        return { audio.getSample (0, audio.getNumSamples() - 1), audio.getSample (1, audio.getNumSamples() - 1) };
    }

    // Goes through XML text rather than copying the tree, so only what survives serialising
    // arrives. flushState comes first because plug-ins write their current state into the tree
    // there. Returns null if the text does not parse.
    std::unique_ptr<Edit> reloadIntoNewEdit()
    {
        edit->flushState();
        auto xml = juce::parseXML (edit->state.toXmlString());
        return xml != nullptr ? Edit::createFromState (*engine, juce::ValueTree::fromXml (*xml), {}) : nullptr;
    }
};

AutomatableParameter* parameterNamed (Plugin& plugin, const juce::String& name)
{
    for (auto* p : plugin.getAutomatableParameters())
        if (p->paramName == name)
            return p;
    return nullptr;
}
} // namespace

TEST (CLAPHostedPlugin, GainAtHalfHalvesAnOfflineRenderAndKeepsStateAndValuesInANewEdit)
{
    ClapEngine h;
    const auto description = describe (h.clap(), fixture ("Gain"), "Fixture Gain");
    ASSERT_TRUE (description.has_value());
    Probe probe (fixture ("Gain"));
    ASSERT_TRUE (probe.isValid());
    // Starts from the fixture's defaults, whatever an earlier test in this process left in it.
    probe.command (clapFixtureReset);

    auto gain = h.hosted (*description);
    ASSERT_NE (gain, nullptr);
    ASSERT_NE (gain->getAudioPluginInstance(), nullptr) << gain->getLoadError();
    EXPECT_EQ (gain->getIdentifierString(), description->createIdentifierString());
    auto* parameter = parameterNamed (*gain, "Gain");
    ASSERT_NE (parameter, nullptr);
    parameter->setParameter (0.5f, juce::dontSendNotification);

    auto& track = h.sourceInto (gain);
    const auto [left, right] = h.renderLastSamples (track);
    // The source's 0.5 times a gain of 0.5 is 0.25; a plug-in that was bypassed would leave 0.5.
    EXPECT_NEAR (left, 0.25f, 1.0e-5f);
    EXPECT_NEAR (right, 0.25f, 1.0e-5f);

    // Trim is set inside the plug-in only, so only its saved state can bring it back.
    probe->trim = 0.75;
    h.edit->flushState();
    const auto saved = juce::parseXML (h.edit->state.toXmlString());
    ASSERT_NE (saved, nullptr);
    // The old edit is destroyed and the fixture reset before loading, so the values checked below
    // must come from the XML and not from the earlier instance.
    h.edit.reset();
    probe.command (clapFixtureReset);
    h.edit = Edit::createFromState (*h.engine, juce::ValueTree::fromXml (*saved), {});
    ASSERT_NE (h.edit, nullptr);

    auto* reloadedTrack = h.edit->findAudioTrackNamed ("Amp").get();
    ASSERT_NE (reloadedTrack, nullptr);
    auto reloaded = reloadedTrack->pluginList.findFirstOfType<ExternalPlugin>();
    ASSERT_NE (reloaded, nullptr);
    ASSERT_NE (reloaded->getAudioPluginInstance(), nullptr) << reloaded->getLoadError();
    EXPECT_EQ (reloaded->getIdentifierString(), description->createIdentifierString());
    EXPECT_FLOAT_EQ (parameterNamed (*reloaded, "Gain")->getCurrentValue(), 0.5f);
    // Checked before the next render, because the first block also delivers the saved parameter
    // values and moves trim again.
    EXPECT_EQ (probe->trim, 0.75);

    // The saved parameter values are applied after the state, so the trim the host never heard
    // of goes back to its saved parameter value; the gain plays as saved.
    h.first<TestSource> (*reloadedTrack)->setValues (0.5f, 0.5f);   // the test source keeps no state
    const auto [l2, r2] = h.renderLastSamples (*reloadedTrack);
    EXPECT_NEAR (l2, 0.25f, 1.0e-5f);
    EXPECT_NEAR (r2, 0.25f, 1.0e-5f);
}

TEST (CLAPHostedPlugin, PluginWhoseFileIsGoneKeepsItsDescriptionAndStateAndPassesAudio)
{
    ClapEngine h;
    auto description = describe (h.clap(), fixture ("Gain"), "Fixture Gain");
    ASSERT_TRUE (description.has_value());
    // Only the path changes. Name, id and format stay as scanned, which is what the edit has to
    // preserve for a plug-in it cannot load.
    description->fileOrIdentifier = fixture ("Gone");

    auto gone = h.hosted (*description);
    ASSERT_NE (gone, nullptr);
    EXPECT_EQ (gone->getAudioPluginInstance(), nullptr);
    EXPECT_TRUE (gone->getLoadError().isNotEmpty());
    // No instance exists to write a state, so one is planted by hand. It must come back unchanged,
    // even though nothing could read it.
    gone->state.setProperty ("state", "c2F2ZWQ=", nullptr);

    auto& track = h.sourceInto (gone);
    const auto [left, right] = h.renderLastSamples (track);
    // The full 0.5 shows that a plug-in without an instance lets the signal through instead of
    // muting the track.
    EXPECT_FLOAT_EQ (left, 0.5f);
    EXPECT_FLOAT_EQ (right, 0.5f);

    auto loaded = h.reloadIntoNewEdit();
    ASSERT_NE (loaded, nullptr);
    auto reloaded = loaded->findAudioTrackNamed ("Amp")->pluginList.findFirstOfType<ExternalPlugin>();
    ASSERT_NE (reloaded, nullptr);
    EXPECT_EQ (reloaded->getIdentifierString(), gone->getIdentifierString());
    EXPECT_EQ (reloaded->getPluginDescription().pluginFormatName, "CLAP");
    EXPECT_EQ (reloaded->state.getProperty ("state").toString(), "c2F2ZWQ=");
}
} // namespace zarpo::engine::testing

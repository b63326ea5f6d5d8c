/*
 * Holds the built-in plug-in types to what saved data and the program rely on: parameter ids,
 * properties, ranges, defaults, names and flags. Two tables of expected values feed the tests; the
 * settings table also carries a reader for each setting, so that tests can find its property and
 * value without knowing the plug-in class. Further tests send changed values through XML, process
 * audio under an allocation counter and apply editor presets. The last one joins these in a whole
 * edit that is saved, loaded and played. Plug-ins come from a harness created anew in each test.
 */
#include <gtest/gtest.h>

#include "PluginHarness.h"
#include "engine/plugins/AuxReturnPlugin.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/plugins/ChorusPlugin.h"
#include "engine/plugins/CompressorPlugin.h"
#include "engine/plugins/DelayPlugin.h"
#include "engine/plugins/EqualiserPlugin.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/plugins/LowPassPlugin.h"
#include "engine/plugins/PhaserPlugin.h"
#include "engine/plugins/ReverbPlugin.h"
#include "engine/plugins/SamplerPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "support/AllocationCounter.h"

namespace zarpo::engine
{
using testing::PluginHarness;

namespace
{
// The XML and allocation tests loop over this list, while the parameter contract adds the engine
// types below. A type missing here is skipped by those loops without any failure.
const char* const allTypes[] = { "4osc", "sampler", "reverb", "delay", "4bandEq", "compressor", "chorus", "phaser", "lowpass" };
/** The engine's own types, which every track and bus is built from; their ids are stored too. */
const char* const engineTypes[] = { "volume", "auxsend", "auxreturn" };

// The id finds the parameter on the plug-in, while the property is the name its value has in the
// saved state. The two may differ, as in "room size" and "roomSize", and both are checked.
struct ParamRow
{
    const char* type;
    juce::String id;
    juce::String property;
    float start, end, defaultValue;
};

/** Every parameter of the built-in types. Saved projects, patches and modulation targets store these
    ids and properties, so a change here is a data break. */
std::vector<ParamRow> parameterContract()
{
    std::vector<ParamRow> rows;
    // Gives four rows for each of the four oscillators, 16 in all. Only the first starts audible,
    // at -6; the others default to -100, the bottom of their range.
    for (int n = 1; n <= 4; ++n)
    {
        const juce::String osc = "osc" + juce::String (n);
        rows.push_back ({ "4osc", osc + "Level", osc + "Level", -100.0f, 0.0f, n == 1 ? -6.0f : -100.0f });
        rows.push_back ({ "4osc", osc + "Tune", osc + "Tune", -36.0f, 36.0f, 0.0f });
        rows.push_back ({ "4osc", osc + "FineTune", osc + "FineTune", -100.0f, 100.0f, 0.0f });
        rows.push_back ({ "4osc", osc + "PulseWidth", osc + "PulseWidth", 0.01f, 0.99f, 0.5f });
    }
    // A row's order of fields is type, id, property, start, end, default. Types without rows, such
    // as "sampler", "chorus" and "phaser", are thereby expected to expose no automatable
    // parameters at all.
    const ParamRow fixed[] = {
        { "4osc", "filterFreq", "filterFreq", 0.0f, 135.076232f, 69.0f },
        { "4osc", "filterResonance", "filterResonance", 0.0f, 100.0f, 0.0f },
        { "4osc", "filterAmount", "filterAmount", -1.0f, 1.0f, 0.0f },
        { "4osc", "ampAttack", "ampAttack", 0.001f, 10.0f, 0.001f },
        { "4osc", "ampDecay", "ampDecay", 0.001f, 10.0f, 0.1f },
        { "4osc", "ampSustain", "ampSustain", 0.0f, 100.0f, 80.0f },
        { "4osc", "ampRelease", "ampRelease", 0.001f, 10.0f, 0.3f },
        { "4osc", "filterAttack", "filterAttack", 0.001f, 10.0f, 0.01f },
        { "4osc", "filterDecay", "filterDecay", 0.001f, 10.0f, 0.3f },
        { "4osc", "filterSustain", "filterSustain", 0.0f, 100.0f, 50.0f },
        { "4osc", "filterRelease", "filterRelease", 0.001f, 10.0f, 0.3f },
        { "4osc", "masterLevel", "masterLevel", -100.0f, 0.0f, -6.0f },
        { "reverb", "room size", "roomSize", 0.0f, 1.0f, 0.5f },
        { "reverb", "damping", "damp", 0.0f, 1.0f, 0.5f },
        { "reverb", "wet level", "wet", 0.0f, 1.0f, 0.33f },
        { "reverb", "dry level", "dry", 0.0f, 1.0f, 0.4f },
        { "reverb", "width", "width", 0.0f, 1.0f, 1.0f },
        { "delay", "feedback", "feedback", -100.0f, 0.0f, -6.0f },
        { "delay", "mix proportion", "mix", 0.0f, 1.0f, 0.3f },
        { "4bandEq", "Low-pass freq", "loFreq", 20.0f, 20000.0f, 80.0f },
        { "4bandEq", "Low-pass gain", "loGain", -20.0f, 20.0f, 0.0f },
        { "4bandEq", "Low-pass Q", "loQ", 0.1f, 4.0f, 0.7f },
        { "4bandEq", "Mid freq 1", "midFreq1", 20.0f, 20000.0f, 500.0f },
        { "4bandEq", "Mid gain 1", "midGain1", -20.0f, 20.0f, 0.0f },
        { "4bandEq", "Mid Q 1", "midQ1", 0.1f, 4.0f, 0.7f },
        { "4bandEq", "Mid freq 2", "midFreq2", 20.0f, 20000.0f, 2000.0f },
        { "4bandEq", "Mid gain 2", "midGain2", -20.0f, 20.0f, 0.0f },
        { "4bandEq", "Mid Q 2", "midQ2", 0.1f, 4.0f, 0.7f },
        { "4bandEq", "High-pass freq", "hiFreq", 20.0f, 20000.0f, 8000.0f },
        { "4bandEq", "High-pass gain", "hiGain", -20.0f, 20.0f, 0.0f },
        { "4bandEq", "High-pass Q", "hiQ", 0.1f, 4.0f, 0.7f },
        { "compressor", "threshold", "threshold", 0.01f, 1.0f, 1.0f },
        { "compressor", "ratio", "ratio", 1.0f, 20.0f, 2.0f },
        { "compressor", "attack", "attack", 0.3f, 200.0f, 10.0f },
        { "compressor", "release", "release", 10.0f, 1000.0f, 100.0f },
        { "compressor", "output gain", "outputDb", -20.0f, 20.0f, 0.0f },
        { "lowpass", "frequency", "frequency", 10.0f, 22000.0f, 5000.0f },
        { "volume", "volume", "volume", 0.0f, 1.0f, 0.7943282f },
        { "volume", "pan", "pan", -1.0f, 1.0f, 0.0f },
        { "auxsend", "send level", "gain", -100.0f, 6.0f, -100.0f },
    };
    rows.insert (rows.end(), std::begin (fixed), std::end (fixed));
    return rows;
}

// One non-automatable setting. otherValue has to differ from defaultValue, or a restore that
// dropped the stored value would still pass by falling back to the default.
struct SettingRow
{
    const char* type;
    juce::String property;
    juce::var defaultValue;
    juce::var otherValue;
    /** The plug-in's own setting: its property and current value. */
    std::function<std::pair<juce::Identifier, juce::var> (Plugin&)> read;
};

// Wraps an accessor for one class into a reader that takes a plain Plugin, so settings of
// different classes and value types fit in one table. Calling it with a plug-in that is not a T
// throws std::bad_cast, so callers match the row's type first.
template <class T, class Member>
std::function<std::pair<juce::Identifier, juce::var> (Plugin&)> settingOf (Member member)
{
    return [member] (Plugin& p)
    {
        // Bound by reference, which is why the accessors in the table are declared to return
        // auto&; a lambda returning by value would not compile here.
        auto& s = member (dynamic_cast<T&> (p));
        return std::pair<juce::Identifier, juce::var> { s.getPropertyID(), juce::var (s.get()) };
    };
}

std::vector<SettingRow> settingContract()
{
    std::vector<SettingRow> rows;
    // Property names count from 1 but oscParams from 0, so n = 0 pairs "osc1WaveShape" with
    // oscParams[0]. The lambda captures n by value because it runs long after the loop has ended.
    for (int n = 0; n < 4; ++n)
        rows.push_back ({ "4osc", "osc" + juce::String (n + 1) + "WaveShape", n == 0 ? 3 : 0, 6,
                          settingOf<FourOscPlugin> ([n] (FourOscPlugin& p) -> auto& { return p.oscParams[n]->waveShape; }) });
    rows.push_back ({ "4osc", "filterType", 0, 4, settingOf<FourOscPlugin> ([] (FourOscPlugin& p) -> auto& { return p.filterType; }) });
    rows.push_back ({ "4osc", "voiceMode", 2, 1, settingOf<FourOscPlugin> ([] (FourOscPlugin& p) -> auto& { return p.voiceMode; }) });
    rows.push_back ({ "4osc", "voices", 8, 16, settingOf<FourOscPlugin> ([] (FourOscPlugin& p) -> auto& { return p.voices; }) });
    rows.push_back ({ "delay", "length", 150, 375, settingOf<DelayPlugin> ([] (DelayPlugin& p) -> auto& { return p.lengthMs; }) });
    rows.push_back ({ "chorus", "depthMs", 3.0, 7.5, settingOf<ChorusPlugin> ([] (ChorusPlugin& p) -> auto& { return p.depthMs; }) });
    rows.push_back ({ "chorus", "width", 0.5, 0.25, settingOf<ChorusPlugin> ([] (ChorusPlugin& p) -> auto& { return p.width; }) });
    rows.push_back ({ "chorus", "speedHz", 1.0, 2.5, settingOf<ChorusPlugin> ([] (ChorusPlugin& p) -> auto& { return p.speedHz; }) });
    rows.push_back ({ "chorus", "mixProportion", 0.5, 0.25, settingOf<ChorusPlugin> ([] (ChorusPlugin& p) -> auto& { return p.mixProportion; }) });
    rows.push_back ({ "phaser", "depth", 0.5, 0.75, settingOf<PhaserPlugin> ([] (PhaserPlugin& p) -> auto& { return p.depth; }) });
    rows.push_back ({ "phaser", "rate", 1.0, 4.0, settingOf<PhaserPlugin> ([] (PhaserPlugin& p) -> auto& { return p.rate; }) });
    rows.push_back ({ "phaser", "feedback", 0.7, 0.25, settingOf<PhaserPlugin> ([] (PhaserPlugin& p) -> auto& { return p.feedback; }) });
    rows.push_back ({ "lowpass", "mode", "lowpass", "bandpass", settingOf<LowPassPlugin> ([] (LowPassPlugin& p) -> auto& { return p.mode; }) });
    rows.push_back ({ "auxsend", "busNum", 0, 3, settingOf<AuxSendPlugin> ([] (AuxSendPlugin& p) -> auto& { return p.busNumber; }) });
    rows.push_back ({ "auxreturn", "busNum", 0, 3, settingOf<AuxReturnPlugin> ([] (AuxReturnPlugin& p) -> auto& { return p.busNumber; }) });
    return rows;
}

// Compares by meaning and not by stored type: an int 150 equals a double 150.0, and small rounding
// is let through. If either side is a string, both are compared as text, so "lowpass" and
// "bandpass" differ and are not both turned into the number 0.
bool sameValue (const juce::var& a, const juce::var& b)
{
    if (a.isString() || b.isString())
        return a.toString() == b.toString();
    return std::abs ((double) a - (double) b) < 1.0e-6;
}
} // namespace

TEST (BuiltInPluginTypes, ParameterIdsPropertiesRangesAndDefaultsKeepTheirContract)
{
    PluginHarness h;
    const auto rows = parameterContract();
    std::vector<const char*> types (std::begin (allTypes), std::end (allTypes));
    types.insert (types.end(), std::begin (engineTypes), std::end (engineTypes));
    for (const char* type : types)
    {
        SCOPED_TRACE (type);
        auto plugin = h.fixture.make (type);
        ASSERT_NE (plugin, nullptr);
        // Counts the table rows for this type. Compared with the plug-in's own parameter count at
        // the end, it makes a newly added parameter fail until it has a row, which the lookups by
        // id alone would not notice.
        int expected = 0;
        for (const auto& row : rows)
        {
            if (juce::String (row.type) != type)
                continue;
            ++expected;
            SCOPED_TRACE (row.id);
            auto* p = plugin->getAutomatableParameterByID (row.id);
            // Stops the whole test if an id is gone, since the checks below go through the
            // pointer.
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (p->getStateProperty().toString(), row.property);
            EXPECT_FLOAT_EQ (p->getValueRange().getStart(), row.start);
            EXPECT_FLOAT_EQ (p->getValueRange().getEnd(), row.end);
            EXPECT_FLOAT_EQ (p->getDefaultValue(), row.defaultValue);
            // A fresh plug-in must also start at its default, which getDefaultValue alone doesn't
            // show.
            EXPECT_FLOAT_EQ (p->getCurrentValue(), row.defaultValue);
        }
        EXPECT_EQ (plugin->getAutomatableParameters().size(), expected);
    }
}

TEST (BuiltInPluginTypes, SettingPropertiesAndDefaultsKeepTheirContract)
{
    PluginHarness h;
    for (const auto& row : settingContract())
    {
        SCOPED_TRACE (juce::String (row.type) + " " + row.property);
        auto plugin = h.fixture.make (row.type);
        ASSERT_NE (plugin, nullptr);
        // The property name comes from the plug-in and is checked against the table, so the write
        // further down goes to the name the plug-in really uses.
        const auto [property, value] = row.read (*plugin);
        EXPECT_EQ (property.toString(), row.property);
        EXPECT_TRUE (sameValue (value, row.defaultValue)) << value.toString();

        // A stored value, in range or not, is what the setting reads back: settings are not clamped.
        auto tree = plugin->state.createCopy();
        tree.setProperty (property, row.otherValue, nullptr);
        // Builds a second plug-in from the edited copy, the way a stored state comes back. The
        // first plug-in keeps its own tree, so nothing but the stored property can carry
        // otherValue over.
        auto restored = h.fixture.edit->getPluginCache().createNewPlugin (tree, false);
        ASSERT_NE (restored, nullptr);
        EXPECT_TRUE (sameValue (row.read (*restored).second, row.otherValue));
    }
}

TEST (BuiltInPluginTypes, NamesAndFlagsAreTheOnesTheProgramShows)
{
    // The single synth column stands for three answers that must agree: being a synth, taking MIDI
    // input, and producing audio without audio input.
    struct Case { const char* type; const char* name; bool synth; };
    const Case cases[] = {
        { "4osc", "4-Osc Synth", true }, { "sampler", "Sampler", true }, { "reverb", "Reverb", false },
        { "delay", "Delay", false }, { "4bandEq", "4-Band Equaliser", false }, { "compressor", "Compressor", false },
        { "chorus", "Chorus", false }, { "phaser", "Phaser", false }, { "lowpass", "Low/High-Pass Filter", false },
        { "volume", "Volume & Pan", false }, { "auxsend", "Aux Send", false }, { "auxreturn", "Aux Return", false },
    };
    PluginHarness h;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        auto plugin = h.fixture.make (c.type);
        ASSERT_NE (plugin, nullptr);
        EXPECT_EQ (plugin->getName(), c.name);
        EXPECT_EQ (plugin->getPluginType(), c.type);
        EXPECT_EQ (plugin->isSynth(), c.synth);
        EXPECT_EQ (plugin->takesMidiInput(), c.synth);
        EXPECT_EQ (plugin->producesAudioWhenNoAudioInput(), c.synth);
    }
}

TEST (BuiltInPluginTypes, EveryValueSurvivesAnXmlRoundTrip)
{
    PluginHarness h;
    const auto settings = settingContract();
    for (const char* type : allTypes)
    {
        SCOPED_TRACE (type);
        auto plugin = h.fixture.make (type);
        ASSERT_NE (plugin, nullptr);
        for (auto* p : plugin->getAutomatableParameters())
        {
            const auto r = p->getValueRange();
            // A point 37% into the range, so -100 to 0 gives -63 and 0 to 1 gives 0.37. None of
            // the listed defaults lies there, so a value lost on the way can't pass as a default.
            p->setParameter (r.getStart() + 0.37f * r.getLength(), juce::sendNotification);
        }
        for (const auto& row : settings)
            if (juce::String (row.type) == type)
                plugin->state.setProperty (row.read (*plugin).first, row.otherValue, nullptr);
        plugin->restorePluginStateFromValueTree (plugin->state.createCopy());
        // The state must hold the current parameter values before it is turned into XML, or the
        // copy would be built from older ones.
        plugin->flushPluginStateToValueTree();

        const auto xml = plugin->state.toXmlString();
        // Going through text and not just a tree copy matters: numbers become strings in XML and
        // have to be read back as the same values.
        const auto parsed = juce::ValueTree::fromXml (xml);
        ASSERT_TRUE (parsed.isValid());
        auto copy = h.fixture.edit->getPluginCache().createNewPlugin (parsed, false);
        ASSERT_NE (copy, nullptr);
        // Both sides are flushed before the trees are compared, so a difference comes from the
        // values and not from one side still having to write them.
        copy->flushPluginStateToValueTree();
        EXPECT_TRUE (copy->state.isEquivalentTo (plugin->state)) << copy->state.toXmlString() << plugin->state.toXmlString();
        // Equal trees could still hide a value that was stored but not taken up, so the live
        // parameters and settings of the copy are compared as well.
        for (auto* p : plugin->getAutomatableParameters())
            EXPECT_FLOAT_EQ (copy->getAutomatableParameterByID (p->paramID)->getCurrentValue(), p->getCurrentValue()) << p->paramID;
        for (const auto& row : settings)
        {
            if (juce::String (row.type) != type)
                continue;
            EXPECT_TRUE (sameValue (row.read (*copy).second, row.otherValue)) << row.property;
        }
    }
}

TEST (BuiltInPluginTypes, ProcessingAllocatesNothingEvenWhileValuesMove)
{
    PluginHarness h;
    // The fixed seed repeats the same values and noise on each run, so a failing block can be
    // reproduced.
    juce::Random random (42);
    for (const char* type : allTypes)
    {
        SCOPED_TRACE (type);
        auto plugin = h.fixture.make (type);
        ASSERT_NE (plugin, nullptr);
        plugin->initialiseIfNeeded ({ PluginHarness::rate, PluginHarness::block, false });
        auto io = PluginHarness::silence (PluginHarness::block);
        juce::MidiBuffer midi;
        for (int i = 0; i < 12; ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + i, 0.9f), i * 20);

        for (int blockIndex = 0; blockIndex < 16; ++blockIndex)
        {
            // Values move between blocks, as modulation does from the clock thread.
            for (auto* p : plugin->getAutomatableParameters())
            {
                const auto r = p->getValueRange();
                p->setParameter (r.getStart() + random.nextFloat() * r.getLength(), juce::dontSendNotification);
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < io.getNumSamples(); ++i)
                    io.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

            // Starts after the parameter moves and the noise, so that only the render call and its
            // context fall into the count. Anything that allocates between here and the check
            // would be blamed on the plug-in.
            zarpo::testing::ScopedAllocationCount count;
            PluginRenderContext rc;
            rc.destBuffer = &io;
            rc.bufferNumSamples = io.getNumSamples();
            rc.bufferForMidiMessages = &midi;
            plugin->applyToBuffer (rc);
            EXPECT_EQ (count.get().total(), 0) << "block " << blockIndex;
            EXPECT_TRUE (std::isfinite (io.getMagnitude (0, 0, io.getNumSamples())));
            midi.clear();
        }
    }
}

TEST (BuiltInPluginTypes, EditorPresetTablesApplyWithoutClamping)
{
    // The effect editor's preset rows, followed by the ends of its randomize and knob ranges.
    using Row = std::vector<float>;
    // Column i of a row belongs to ids[i]. A row must have at least as many values as there are
    // ids, because the loop below runs over the ids and indexes the row without a check.
    struct Table { const char* type; std::vector<const char*> ids; std::vector<Row> rows; };
    // Some values sit right on a limit of the parameter contract: 22000 for the low-pass
    // frequency, 0.01 for the compressor's threshold, 20 for its ratio. Narrowing a range above
    // would make such a row fail here.
    const Table tables[] = {
        { "reverb", { "room size", "damping", "wet level", "dry level", "width" },
          { { 0.3f, 0.5f, 0.2f, 0.8f, 0.5f }, { 0.8f, 0.3f, 0.4f, 0.6f, 0.9f }, { 0.95f, 0.2f, 0.5f, 0.5f, 1.0f },
            { 0.5f, 0.7f, 0.35f, 0.65f, 0.8f }, { 0.6f, 0.85f, 0.3f, 0.7f, 0.6f }, { 0.7f, 0.1f, 0.25f, 0.75f, 1.0f },
            { 0.15f, 0.6f, 0.15f, 0.85f, 0.4f }, { 0.85f, 0.4f, 0.65f, 0.35f, 0.95f } } },
        { "delay", { "feedback", "mix proportion" },
          { { -20, 0.3f }, { -6, 0.25f }, { -8, 0.3f }, { -4, 0.35f }, { -3, 0.2f }, { -6, 0.3f }, { -2, 0.4f }, { -10, 0.25f },
            { -30, 0.0f }, { -25, 0.5f } } },
        { "4bandEq", { "Low-pass freq", "Low-pass gain", "Low-pass Q", "Mid freq 1", "Mid gain 1", "Mid Q 1",
                       "Mid freq 2", "Mid gain 2", "Mid Q 2", "High-pass freq", "High-pass gain", "High-pass Q" },
          { { 100, 6, 0.7f, 500, 0, 1, 2000, 0, 1, 8000, 0, 1 }, { 100, 0, 1, 500, 0, 1, 2000, 0, 1, 8000, 5, 0.7f },
            { 200, 2, 1, 500, -4, 0.8f, 2000, -3, 0.8f, 8000, 2, 1 }, { 100, 0, 1, 500, 0, 1, 3000, 4, 1, 10000, 3, 0.8f },
            { 150, 3, 0.7f, 400, 2, 1, 2000, 0, 1, 8000, -3, 0.8f }, { 300, -12, 1, 800, 2, 1, 3000, 2, 1, 4000, -12, 1 },
            { 100, 0, 1, 500, 0, 1, 6000, 2, 0.7f, 12000, 5, 0.5f }, { 100, 0, 1, 500, 0, 1, 2000, 0, 1, 8000, 0, 1 },
            { 40, -8, 0.3f, 2000, 8, 3, 1000, -8, 3, 16000, 8, 0.3f } } },
        { "compressor", { "threshold", "ratio", "attack", "release", "output gain" },
          { { 0.5f, 2, 30, 200, 0 }, { 0.3f, 4, 10, 100, 3 }, { 0.2f, 8, 1, 50, 4 }, { 0.35f, 3, 15, 150, 2 },
            { 0.1f, 20, 0.3f, 50, 6 }, { 0.4f, 3, 80, 500, 1 }, { 0.15f, 6, 5, 80, 5 }, { 0.25f, 10, 0.5f, 30, 3 },
            { 0.6f, 12, 100, 500, 0 }, { 0.01f, 1.5f, 0.5f, 20, -20 } } },
        { "lowpass", { "frequency" },
          { { 2000 }, { 800 }, { 12000 }, { 5000 }, { 80 }, { 500 }, { 2000 }, { 150 }, { 1200 }, { 3000 }, { 22000 }, { 200 }, { 15000 } } },
    };
    PluginHarness h;
    for (const auto& table : tables)
    {
        auto plugin = h.fixture.make (table.type);
        ASSERT_NE (plugin, nullptr);
        for (size_t r = 0; r < table.rows.size(); ++r)
        {
            SCOPED_TRACE (juce::String (table.type) + " row " + juce::String ((int) r + 1));
            for (size_t i = 0; i < table.ids.size(); ++i)
            {
                auto* p = plugin->getAutomatableParameterByID (table.ids[i]);
                ASSERT_NE (p, nullptr) << table.ids[i];
                p->setParameter (table.rows[r][i], juce::sendNotification);
                // Compared exactly on purpose: a clamped or snapped value would come back
                // different, and a tolerance could hide a small shift. Changing a range or its
                // step therefore has to keep these values representable.
                EXPECT_EQ (p->getCurrentValue(), table.rows[r][i]) << table.ids[i];
            }
        }
    }
}

TEST (BuiltInPluginTypes, EditWithEveryTypeRoundTripsAndPlaysWithoutAllocating)
{
    PluginHarness h;
    auto& fixture = h.fixture;
    fixture.host().initialise ({ PluginHarness::rate, 64, 2, 2, {}, {} });

    // A short tone for the sampler, written next to the edit's own files.
    const auto toneFile = fixture.engine->getTemporaryFileManager().getTempFile ("tone.wav");
    {
        // 4410 samples at 44100 Hz make 0.1 seconds. The enclosing braces end the writer's life,
        // which completes the file before the sampler is given its path.
        juce::AudioBuffer<float> tone (1, 4410);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.3f * (float) std::sin (0.06 * i));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (toneFile), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }

    auto& synthTrack = fixture.track ({ "4osc", "reverb", "delay", "4bandEq", "compressor", "chorus", "phaser", "lowpass" }, "Synth");
    auto& drumTrack = fixture.track ({ "sampler" }, "Drums");
    auto* sampler = fixture.first<SamplerPlugin> (drumTrack);
    ASSERT_NE (sampler, nullptr);
    sampler->addSound (toneFile.getFullPathName(), "Tone", 0.0, 0.1, -3.0f);
    sampler->addSound (toneFile.getFullPathName(), "Low", 0.02, 0.05, 0.0f);
    // Index 1 is the second sound, "Low". The value 30 is read back with getMinKey after loading,
    // and the note 36 played later is the other number set here.
    sampler->setSoundParams (1, 36, 30, 40);
    for (auto* plugin : synthTrack.pluginList)
        if (dynamic_cast<VolumeAndPanPlugin*> (plugin) == nullptr)
            for (auto* p : plugin->getAutomatableParameters())
                p->setParameter (p->getValueRange().getStart() + 0.37f * p->getValueRange().getLength(), juce::dontSendNotification);
    for (const auto& row : settingContract())
        for (auto* plugin : synthTrack.pluginList)
            if (plugin->getPluginType() == row.type)
                plugin->state.setProperty (row.read (*plugin).first, row.otherValue, nullptr);
    auto* synth = fixture.first<FourOscPlugin> (synthTrack);
    // The state now holds the changed settings, among them voiceMode 1, which the loaded edit is
    // checked for below. The copy gives the restore a tree separate from the one the plug-in owns.
    synth->restorePluginStateFromValueTree (synth->state.createCopy());

    // Brings the edit's tree up to date first, as the text taken next is both the saved form and
    // the reference for the loaded edit.
    fixture.edit->flushState();
    const auto text = fixture.edit->state.toXmlString();
    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    auto loaded = Edit::createFromState (*fixture.engine, juce::ValueTree::fromXml (*xml), {});
    ASSERT_NE (loaded, nullptr);
    loaded->flushState();
    // Saving what was just loaded must give the identical text, so loading may not add, drop or
    // reorder anything, even where the values would mean the same.
    EXPECT_EQ (loaded->state.toXmlString(), text);
    auto loadedDrums = loaded->findAudioTrackNamed ("Drums");
    ASSERT_NE (loadedDrums, nullptr);
    auto loadedSampler = loadedDrums->pluginList.findFirstOfType<SamplerPlugin>();
    ASSERT_NE (loadedSampler, nullptr);
    EXPECT_EQ (loadedSampler->getNumSounds(), 2);
    EXPECT_EQ (loadedSampler->getMinKey (1), 30);
    EXPECT_TRUE (loadedSampler->isSoundLoaded (0));
    auto loadedSynth = loaded->findAudioTrackNamed ("Synth")->pluginList.findFirstOfType<FourOscPlugin>();
    ASSERT_NE (loadedSynth, nullptr);
    EXPECT_EQ (loadedSynth->voiceMode.get(), 1);
    EXPECT_FLOAT_EQ (loadedSynth->filterFreq->getCurrentValue(), synth->filterFreq->getCurrentValue());
    // The loaded edit is released before playback, so the counted blocks run with the original
    // edit only.
    loaded.reset();

    // The original edit plays every type in its plan; the audio thread allocates nothing.
    fixture.settle();
    // A few runs go by before any note or counting, so work done on the first blocks stays out of
    // the measurement.
    fixture.run (4);
    for (int note : { 48, 55, 60, 64 })
        synthTrack.injectLiveMidiMessage (juce::MidiMessage::noteOn (1, note, 0.8f));
    for (int note : { 36, 60 })
        drumTrack.injectLiveMidiMessage (juce::MidiMessage::noteOn (10, note, 0.8f));
    // The audio and MIDI buffers are created outside the counted scope, as allocating the sample
    // memory inside it would break the zero check.
    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer hostMidi;
    float loudest = 0.0f;
    {
        zarpo::testing::ScopedAllocationCount count;
        for (int b = 0; b < 200; ++b)
        {
            // Cleared each time so that the level measured after the call comes from this block
            // and not from what the previous one left behind.
            block.clear();
            fixture.host().processBlock (block, hostMidi);
            loudest = std::max (loudest, block.getMagnitude (0, 0, 64));
        }
        EXPECT_EQ (count.get().total(), 0);
    }
    // Silence would pass the allocation check just as well; a level above zero shows that the
    // counted blocks really carried sound.
    EXPECT_GT (loudest, 0.0f);
    EXPECT_TRUE (std::isfinite (loudest));
}
} // namespace zarpo::engine

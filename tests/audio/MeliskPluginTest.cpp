/*
 * Plays the vocal instrument directly, without a project: a small harness hands it audio buffers
 * and MIDI, and the tests read the outcome from its settings, its voices and the published
 * syllable list. Expected preset values stand in separate tables, so a change to a factory sound
 * has to be made in both places. Much of the checking turns on the syllable counter, which
 * advances with each note started, returns to 0 on a state switch, and keeps its value through
 * lyric edits and patch restores. The later tests count allocations, run edits against playing
 * threads and compare the output with JUCE's own MPE synthesiser.
 */
#include "audio/MeliskPlugin.h"

#include "AudioPluginTestEdit.h"
#include "MPETestSequences.h"
#include "audio/LyricParser.h"
#include "audio/MeliskPresets.h"
#include "audio/MeliskVoice.h"
#include "core/Logger.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace zarpo
{
namespace
{
/** A prepared instrument with the default settings (adjusted), played in blocks. */
struct Instrument
{
    // The adjusted settings are stored before initialise(), so preparation already sees them.
    // Without an adjust function the defaults are used as they are.
    explicit Instrument (double sampleRate = 48000.0, const std::function<void (MeliskSettings&)>& adjust = {}) : rate (sampleRate)
    {
        MeliskSettings s;
        if (adjust)
            adjust (s);
        plugin->storeSettings (s);
        plugin->initialise ({ rate, 512, false });
    }

    /** One block; MIDI positions are relative to the block. */
    void block (juce::AudioBuffer<float>& out, const juce::MidiBuffer& midi = {}, int start = 0, int num = -1)
    {
        // A negative num means the rest of the buffer after start: 256 samples with start 64 give
        // 192. The cast is needed because the context holds a pointer to a non-const MIDI buffer,
        // while callers may pass a temporary.
        engine::PluginRenderContext rc;
        rc.destBuffer = &out;
        rc.bufferStartSample = start;
        rc.bufferNumSamples = num < 0 ? out.getNumSamples() - start : num;
        rc.bufferForMidiMessages = const_cast<juce::MidiBuffer*> (&midi);
        plugin->applyToBuffer (rc);
    }

    /** Plays one note through a block of 256 samples and releases it in the next. */
    void playNote (int pitch = 60)
    {
        // The release is at the start of the second block, so the key is held for 256 samples,
        // about 5 ms at 48 kHz. The voice may still be fading out when this returns.
        juce::AudioBuffer<float> out (2, 256);
        juce::MidiBuffer on, off;
        on.addEvent (juce::MidiMessage::noteOn (1, pitch, 0.8f), 0);
        off.addEvent (juce::MidiMessage::noteOff (1, pitch), 0);
        block (out, on);
        block (out, off);
    }

    // The plug-in is made from this edit, so the edit is declared before it and outlives it.
    testing::AudioPluginTestEdit edit;
    MeliskPlugin::Ptr plugin = edit.make<MeliskPlugin>();
    double rate;
};

// The notes share one position and keep the order of the list, which therefore decides which note
// takes which syllable.
juce::MidiBuffer notes (std::initializer_list<int> pitches, int position = 0)
{
    juce::MidiBuffer midi;
    for (auto p : pitches)
        midi.addEvent (juce::MidiMessage::noteOn (1, p, 0.8f), position);
    return midi;
}

bool logged (const juce::String& text)
{
    // Without a log file the answer is true, so log checks count only where a log is written.
    const auto file = Logger::getInstance().getLogFile();
    return ! file.existsAsFile() || file.loadFileAsString().contains (text);
}

// The settings that each lyric state keeps for itself. The others, such as the envelope and the
// effects, belong to the whole instrument and stay put when states are switched.
struct PerState
{
    int voiceType;
    float breathiness, vibrato, vibratoRate, formantShift, phonemeSpeed;
};

PerState perStateBlock (const MeliskPlugin& p)
{
    // The order must match the fields of PerState: five floats follow one another, and two swapped
    // ones would still compile.
    return { p.voiceType.load(), p.breathiness.load(), p.vibrato.load(), p.vibratoRate.load(), p.formantShift.load(), p.phonemeSpeed.load() };
}

void expectPerState (const MeliskPlugin& p, const PerState& e)
{
    // Compared one by one, so that a failure names the setting that differs.
    const auto b = perStateBlock (p);
    EXPECT_EQ (b.voiceType, e.voiceType);
    EXPECT_FLOAT_EQ (b.breathiness, e.breathiness);
    EXPECT_FLOAT_EQ (b.vibrato, e.vibrato);
    EXPECT_FLOAT_EQ (b.vibratoRate, e.vibratoRate);
    EXPECT_FLOAT_EQ (b.formantShift, e.formantShift);
    EXPECT_FLOAT_EQ (b.phonemeSpeed, e.phonemeSpeed);
}

/** The factory sounds setting by setting, one column per preset ("Soprano" .. "Chant"); flags as
    0 or 1. */
struct PresetColumn
{
    // The property name in the patch tree, used to look the value up there.
    const char* key;
    // Columns follow presetNames. Index 4 is "Whisper", for example, with a breathiness of 0.8 and
    // a master level of 0.44.
    std::array<double, 12> values;
};
const PresetColumn presetTable[] = {
        { "voiceType", { 0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 0.0, 3.0, 0.0, 2.0, 1.0, 2.0 } },
        { "breathiness", { 0.05, 0.1, 0.1, 0.15, 0.8, 0.0, 0.12, 0.08, 0.35, 0.05, 0.08, 0.1 } },
        { "vibrato", { 0.4, 0.3, 0.35, 0.25, 0.0, 0.0, 0.45, 0.2, 0.5, 0.0, 0.35, 0.15 } },
        { "vibratoRate", { 5.5, 5.0, 5.5, 4.5, 0.0, 0.0, 5.2, 4.8, 5.8, 0.0, 5.0, 5.5 } },
        { "formantShift", { 0.3, 0.1, -0.1, -0.3, 0.0, 0.0, 0.05, -0.15, 0.2, 0.0, 0.0, -0.05 } },
        { "ampAttack", { 0.01, 0.02, 0.01, 0.02, 0.05, 0.001, 0.8, 0.3, 1.0, 0.001, 0.5, 0.01 } },
        { "ampDecay", { 0.1, 0.15, 0.12, 0.2, 0.3, 0.05, 0.5, 0.4, 0.6, 0.08, 0.3, 0.1 } },
        { "ampSustain", { 0.85, 0.8, 0.82, 0.75, 0.6, 0.9, 0.7, 0.75, 0.65, 0.0, 0.9, 0.7 } },
        { "ampRelease", { 0.4, 0.35, 0.3, 0.4, 0.5, 0.05, 1.2, 0.8, 1.5, 0.05, 1.0, 0.15 } },
        { "phonemeSpeed", { 1.0, 0.9, 1.0, 0.8, 0.7, 2.0, 0.4, 0.5, 0.3, 2.5, 0.2, 1.2 } },
        { "consonantSharpness", { 0.5, 0.5, 0.55, 0.6, 0.3, 0.8, 0.3, 0.4, 0.2, 0.9, 0.3, 0.6 } },
        { "vowelBlend", { 0.5, 0.6, 0.5, 0.6, 0.4, 0.1, 0.8, 0.7, 0.9, 0.1, 0.5, 0.4 } },
        { "chorusEnabled", { 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0 } },
        { "chorusSpeed", { 0.4, 0.35, 0.5, 0.5, 0.5, 0.5, 0.3, 0.5, 0.25, 0.5, 0.5, 0.5 } },
        { "chorusDepth", { 0.3, 0.25, 0.3, 0.3, 0.3, 0.3, 0.4, 0.3, 0.5, 0.3, 0.3, 0.3 } },
        { "chorusMix", { 0.25, 0.2, 0.3, 0.3, 0.3, 0.3, 0.35, 0.3, 0.3, 0.3, 0.25, 0.3 } },
        { "reverbEnabled", { 1.0, 1.0, 1.0, 1.0, 1.0, 0.0, 1.0, 1.0, 1.0, 0.0, 1.0, 1.0 } },
        { "reverbSize", { 0.5, 0.55, 0.5, 0.6, 0.7, 0.3, 0.65, 0.8, 0.75, 0.3, 0.6, 0.45 } },
        { "reverbDamping", { 0.4, 0.5, 0.45, 0.5, 0.3, 0.5, 0.45, 0.3, 0.35, 0.5, 0.5, 0.5 } },
        { "reverbMix", { 0.25, 0.2, 0.25, 0.2, 0.35, 0.2, 0.35, 0.4, 0.4, 0.2, 0.3, 0.2 } },
        { "masterLevel", { 0.08, 0.09, 0.08, 0.11, 0.44, 0.15, 0.11, 0.1, 0.12, 0.54, 0.08, 0.08 } },
        { "voiceMode", { 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 1.0, 2.0, 2.0, 2.0, 2.0 } },
        { "numVoices", { 6.0, 6.0, 6.0, 4.0, 4.0, 8.0, 8.0, 4.0, 6.0, 8.0, 6.0, 8.0 } },
};
// Names and lyrics share the column order of presetTable, so a preset inserted in the middle must
// be inserted at the same place in these arrays and in the rows above.
const char* const presetNames[] = { "Soprano", "Alto", "Tenor", "Bass", "Whisper", "Robot",
                                    "Choir Pad", "Gregorian", "Ethereal", "Beatbox", "Vowel Drone", "Chant" };
const char* const presetLyrics[] = { "la la la do re mi", "ah oh ah oh", "do re mi fa sol la", "da da da",
                                     "[sh] [s] [h aa] [sh]", "[aa] [iy] [uw] [eh] [ao]", "[aa>ow] [ow>iy] [iy>aa]",
                                     "do mi sol do", "[iy>aa] [aa>uw] [uw>iy]", "[b ah] [t s] [k ah] [t s]", "ah_",
                                     "na ma na ma na" };

// What a state holds before anything is stored in it, in the field order of PerState.
const PerState perStateDefaults { 0, 0.1f, 0.3f, 5.0f, 0.0f, 1.0f };
} // namespace

TEST (MeliskPlugin, NamesTypeWordAndANewInstance)
{
    Instrument i;
    EXPECT_EQ (juce::String (MeliskPlugin::xmlTypeName), "zarpo_melisk");
    EXPECT_EQ (i.plugin->getPluginType(), "zarpo_melisk");
    EXPECT_EQ (i.plugin->getName(), "Melisk");
    EXPECT_EQ (i.plugin->getSelectableDescription(), "Melisk Formant Voice Synth");
    EXPECT_TRUE (i.plugin->producesAudioWhenNoAudioInput());
    EXPECT_EQ (i.plugin->getSynthesiser().getNumVoices(), 16);
    EXPECT_EQ (i.plugin->getNumLyricStates(), 1);
    EXPECT_EQ (i.plugin->getLyricText (0), "la la la");
    // One entry per syllable: "la la la" gives three.
    EXPECT_EQ (i.plugin->getActiveSyllablesSnapshot()->size(), 3u);
    EXPECT_TRUE (logged ("MeliskPlugin: Created"));
    EXPECT_TRUE (logged ("MeliskPlugin::initialise  -  SR=48000, voices=16"));
}

TEST (MeliskPlugin, EveryNoteTakesTheNextSyllableAndTheSequenceWraps)
{
    Instrument i;
    i.plugin->setLyricText (0, "la hello [s]");   // two, five and one steps
    juce::AudioBuffer<float> out (2, 256);
    i.block (out, notes ({ 60, 64, 67, 71 }));   // a chord takes consecutive syllables
    // The counter runs on past the end of the list and is not wrapped itself; only the choice of
    // syllable wraps. The fourth note finds 3, and 3 modulo 3 is 0.
    EXPECT_EQ (i.plugin->syllableCounter.load(), 4);

    // A multiset, because the test does not care which voice took which note, only that the
    // phoneme counts 2, 5, 1 and 2 occur together.
    std::multiset<int> sung;
    for (int v = 0; v < 16; ++v)
        if (auto* voice = dynamic_cast<MeliskVoice*> (i.plugin->getSynthesiser().getVoice (v)); voice->isActive())
            sung.insert (voice->getNumPhonemes());
    EXPECT_EQ (sung, (std::multiset<int> { 2, 5, 1, 2 })) << "the fourth note wraps to the first syllable";
}

TEST (MeliskPlugin, MessagesOutsideTheBlockStillStartTheirNotes)
{
    // Both positions lie outside the 64-sample block, one before its start and one far beyond its
    // end. A counter of 1 shows that the note was started and not dropped.
    for (const int position : { -5, 1000 })
    {
        SCOPED_TRACE (position);
        Instrument i;
        juce::AudioBuffer<float> out (2, 64);
        i.block (out, notes ({ 69 }, position));
        EXPECT_EQ (i.plugin->syllableCounter.load(), 1);
    }
}

TEST (MeliskPlugin, AddingAndDuplicatingStopAtSixteenStates)
{
    Instrument i;
    // Adding returns the new state's index but does not select it, and the new state has no text
    // and no syllables.
    EXPECT_EQ (i.plugin->addLyricState(), 1);
    EXPECT_EQ (i.plugin->getActiveStateIndex(), 0);
    EXPECT_EQ (i.plugin->getLyricText (1), "");
    EXPECT_EQ (i.plugin->getSyllableCount (1), 0);

    // Changed on the live setting only. The duplicate has to pick it up from there, not from what
    // state 0 last stored.
    i.plugin->breathiness = 0.6f;
    EXPECT_EQ (i.plugin->duplicateCurrentState(), 2);
    EXPECT_EQ (i.plugin->getLyricText (2), "la la la");
    EXPECT_EQ (i.plugin->getSyllableCount (2), 3);
    // The assertion also ends the loop if adding fails early; otherwise the count would stay below
    // sixteen and the loop would not finish.
    while (i.plugin->getNumLyricStates() < 16)
        ASSERT_GE (i.plugin->addLyricState(), 0);
    EXPECT_EQ (i.plugin->addLyricState(), -1);
    EXPECT_EQ (i.plugin->duplicateCurrentState(), -1);
    EXPECT_EQ (i.plugin->getNumLyricStates(), 16);

    // Overwrites the live value first, so the 0.6 seen after the switch can only come from state
    // 2's own copy.
    i.plugin->breathiness = 0.0f;
    i.plugin->setActiveState (2);
    EXPECT_FLOAT_EQ (i.plugin->breathiness.load(), 0.6f) << "the duplicate kept the settings stored at the copy";
}

TEST (MeliskPlugin, DeletingTheActiveStateMakesTheNextOneActiveAndKeepsTheBlock)
{
    Instrument i;
    i.plugin->addLyricState();
    i.plugin->addLyricState();
    i.plugin->setLyricText (1, "hello");
    i.plugin->setLyricText (2, "mi mi");
    i.plugin->breathiness = 0.77f;

    // State 0 is active and goes away, so the former state 1 moves down to index 0 and its
    // syllables must be published. The live settings are not reloaded, which is why breathiness
    // stays at 0.77.
    i.plugin->deleteLyricState (0);
    EXPECT_EQ (i.plugin->getNumLyricStates(), 2);
    EXPECT_EQ (i.plugin->getActiveStateIndex(), 0);
    EXPECT_EQ (i.plugin->getLyricText (0), "hello");
    EXPECT_EQ (i.plugin->getLyricText (1), "mi mi");
    EXPECT_EQ (i.plugin->getLyricText (2), "") << "past the end";
    ASSERT_EQ (i.plugin->getActiveSyllablesSnapshot()->size(), 1u);
    EXPECT_EQ (i.plugin->getActiveSyllablesSnapshot()->front().phonemes.size(), 5u) << "the former state 1 is published";
    EXPECT_FLOAT_EQ (i.plugin->breathiness.load(), 0.77f);

    // Now the last state is the active one. Nothing follows it, so the active index has to fall
    // from 1 to 0.
    i.plugin->setActiveState (1);
    i.plugin->deleteLyricState (1);
    EXPECT_EQ (i.plugin->getActiveStateIndex(), 0) << "lowered to the last state";
    i.plugin->deleteLyricState (0);
    EXPECT_EQ (i.plugin->getNumLyricStates(), 1) << "the only state stays";
    // An index past the end is ignored, and the remaining text is untouched.
    i.plugin->deleteLyricState (5);
    EXPECT_EQ (i.plugin->getLyricText (0), "hello");
}

TEST (MeliskPlugin, SwitchingStatesStoresAndLoadsTheirOwnSettings)
{
    Instrument i;
    i.plugin->addLyricState();
    i.plugin->breathiness = 0.9f;
    // Selecting the state that is already active does not store the live values first, so the 0.9
    // is lost and the 0.1 from the start comes back. Only leaving for a different state stores
    // them, as the next steps show.
    i.plugin->setActiveState (0);
    EXPECT_FLOAT_EQ (i.plugin->breathiness.load(), 0.1f) << "reselecting the active state reloads what it stored";

    i.plugin->breathiness = 0.9f;
    i.plugin->vibratoRate = 7.0f;
    // State 0 stores 0.9 and 7.0 on leaving. State 1 was added before either change, so it still
    // loads 0.1.
    i.plugin->setActiveState (1);
    EXPECT_FLOAT_EQ (i.plugin->breathiness.load(), 0.1f) << "state 1 took the values of its creation";
    i.plugin->setActiveState (0);
    EXPECT_FLOAT_EQ (i.plugin->breathiness.load(), 0.9f) << "state 0 stored them when left";
    EXPECT_FLOAT_EQ (i.plugin->vibratoRate.load(), 7.0f);

    i.plugin->advanceSyllableCounter();
    i.plugin->setActiveState (1);
    EXPECT_EQ (i.plugin->syllableCounter.load(), 0) << "a switch restarts the sequence";
    // Only states 0 and 1 exist, so the request is ignored and state 1 stays active.
    i.plugin->setActiveState (4);
    EXPECT_EQ (i.plugin->getActiveStateIndex(), 1) << "no such state";

    // The attack is not among the settings a state keeps, so the switch must leave it as set here.
    i.plugin->ampAttack = 0.5f;
    i.plugin->setActiveState (0);
    EXPECT_FLOAT_EQ (i.plugin->ampAttack.load(), 0.5f) << "only the six per-state settings move";
}

TEST (MeliskPlugin, LyricEditsApplyFromTheNextNoteWithoutRestartingTheSequence)
{
    Instrument i;
    i.plugin->addLyricState();
    // Moves the counter from 0 to 1 while the old text is still in place, so the edit below
    // happens in the middle of the sequence.
    i.playNote();
    i.plugin->setLyricText (0, "hello la");
    EXPECT_EQ (i.plugin->syllableCounter.load(), 1);
    // The counter stands at 1, which in "hello la" is the second syllable with two phonemes. Had
    // the edit restarted the sequence, "hello" with five would be sung.
    i.playNote();
    auto* voice = dynamic_cast<MeliskVoice*> (i.plugin->getSynthesiser().getVoice (0));
    int phonemesOfLastNote = -1;
    for (int v = 0; v < 16; ++v)
        if (auto* each = dynamic_cast<MeliskVoice*> (i.plugin->getSynthesiser().getVoice (v)); each->isActive())
            phonemesOfLastNote = each->getNumPhonemes();
    juce::ignoreUnused (voice);
    EXPECT_EQ (phonemesOfLastNote, 2) << "the second note sings the second syllable, \"la\"";

    // State 1 is not active: its text is kept, but the published list stays the one of state 0
    // with its two syllables.
    i.plugin->setLyricText (1, "[s]");
    EXPECT_EQ (i.plugin->getActiveSyllablesSnapshot()->size(), 2u) << "another state's text is not sung";
    // Indices outside the list are ignored when writing; reading gives an empty text or a count of
    // 0.
    i.plugin->setLyricText (7, "nothing");
    EXPECT_EQ (i.plugin->getLyricText (7), "");
    EXPECT_EQ (i.plugin->getSyllableCount (-1), 0);
}

TEST (MeliskPlugin, EachPresetRowHoldsItsValuesAndLyric)
{
    Instrument i;
    for (size_t column = 0; column < meliskPresets.size(); ++column)
    {
        SCOPED_TRACE (presetNames[column]);
        EXPECT_STREQ (meliskPresets[column].name, presetNames[column]);
        EXPECT_STREQ (meliskPresets[column].lyric, presetLyrics[column]);
        // The values are read back through the patch, not from the preset itself, so this also
        // checks the property names and that no setting is missing from the saved patch.
        i.plugin->storeSettings (meliskPresets[column].values);
        const auto patch = i.plugin->getPatchState();
        for (const auto& row : presetTable)
        {
            SCOPED_TRACE (row.key);
            const auto& v = patch[row.key];
            ASSERT_FALSE (v.isVoid());
            // The stored type decides how a value is compared. Decimal values are narrowed to
            // float on both sides, because 0.1f widened to double is not equal to the 0.1 in the
            // table.
            if (v.isBool())
                EXPECT_EQ ((bool) v, row.values[column] != 0.0);
            else if (v.isInt())
                EXPECT_EQ ((int) v, (int) row.values[column]);
            else
                EXPECT_EQ ((float) (double) v, (float) row.values[column]);
        }
    }
}

TEST (MeliskPlugin, DefaultSetUpLoadsTheDrawnPresetButNotIntoTheStatesOwnSettings)
{
    for (const auto seed : { 1, 2, 3, 42 })
    {
        SCOPED_TRACE (seed);
        Instrument i;
        // Two generators with the same seed: the probe foretells the index that the set-up will
        // draw from the other. This holds only while the set-up's first draw is nextInt (12), so
        // an extra draw before it would break the test.
        juce::Random probe (seed), random (seed);
        const auto index = (size_t) probe.nextInt (12);
        configureMeliskDefaults (*i.plugin, random);
        const auto& preset = meliskPresets[index];
        EXPECT_EQ (i.plugin->getLyricText (0), juce::String (preset.lyric));
        EXPECT_EQ (i.plugin->getSyllableCount (0), (int) LyricParser::parse (preset.lyric).size());
        EXPECT_FLOAT_EQ (i.plugin->ampRelease.load(), preset.values.ampRelease);
        EXPECT_FLOAT_EQ (i.plugin->breathiness.load(), preset.values.breathiness);
        EXPECT_TRUE (logged (juce::String ("Melisk: Loaded preset '") + preset.name + "'"));

        // Reselecting the active state reloads what it has stored. The preset changed only the
        // live settings, so the six per-state ones fall back to their defaults, while the release,
        // which belongs to the instrument, remains.
        i.plugin->setActiveState (0);
        expectPerState (*i.plugin, perStateDefaults);
        EXPECT_FLOAT_EQ (i.plugin->ampRelease.load(), preset.values.ampRelease);
    }
}

TEST (MeliskPlugin, PatchReadingLimitsCountsAndIndicesAndFallsBackOnBadValues)
{
    // Builds a patch holding little more than the state list. The instrument's settings are left
    // out on purpose, so each case also shows how missing keys are read.
    auto patch = [] (int count, int active, std::initializer_list<std::pair<int, const char*>> states)
    {
        juce::ValueTree tree ("MeliskPatch");
        tree.setProperty ("numLyricStates", count, nullptr);
        tree.setProperty ("activeStateIndex", active, nullptr);
        juce::ValueTree list ("LyricStates");
        for (const auto& [index, text] : states)
        {
            juce::ValueTree child ("State");
            child.setProperty ("index", index, nullptr);
            child.setProperty ("text", text, nullptr);
            child.setProperty ("stBreathiness", 0.25, nullptr);
            list.appendChild (child, nullptr);
        }
        tree.appendChild (list, nullptr);
        return tree;
    };

    struct Case { const char* name; juce::ValueTree tree; int count, active; const char* text0; const char* text1; };
    // The count is limited to 1 to 16 and the active index to the states that exist: with three
    // states, 7 becomes 2 and -4 would become 0. A state 0 without a child gets the default lyric,
    // other missing states an empty one.
    const Case cases[] = {
        { "forty states give sixteen", patch (40, 0, { { 0, "la" } }), 16, 0, "la", "" },
        { "no state gives one", patch (0, 0, {}), 1, 0, "la la la", "" },
        { "an active index past the states", patch (3, 7, { { 0, "a" }, { 1, "b" }, { 2, "c" } }), 3, 2, "a", "b" },
        { "a negative active index", patch (2, -4, {}), 2, 0, "la la la", "" },
        { "an index of 20 is skipped", patch (2, 0, { { 20, "lost" }, { 1, "kept" } }), 2, 0, "la la la", "kept" },
        { "children past the count are not read", patch (1, 0, { { 0, "one" }, { 1, "two" } }), 1, 0, "one", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Instrument i;
        // Any value but 0 would do; it shows that restoring a patch does not restart the sequence
        // as a state switch does.
        i.plugin->syllableCounter = 5;
        i.plugin->setPatchState (c.tree);
        EXPECT_EQ (i.plugin->getNumLyricStates(), c.count);
        EXPECT_EQ (i.plugin->getActiveStateIndex(), c.active);
        EXPECT_EQ (i.plugin->getLyricText (0), c.text0);
        EXPECT_EQ (i.plugin->getLyricText (1), c.text1);
        EXPECT_EQ (i.plugin->syllableCounter.load(), 5) << "a restore keeps the sequence position";
        EXPECT_FLOAT_EQ (i.plugin->masterLevel.load(), 0.7f) << "missing keys take their defaults";
        EXPECT_TRUE (logged ("MeliskPlugin: Patch state restored"));
    }

    Instrument i;
    // The type name is not "MeliskPatch", yet the properties are read all the same.
    juce::ValueTree bad ("Whatever");
    bad.setProperty ("ampAttack", std::numeric_limits<double>::quiet_NaN(), nullptr);
    bad.setProperty ("reverbSize", std::numeric_limits<double>::infinity(), nullptr);
    // Far beyond the range of int, where a plain conversion from double is undefined in C++. The
    // value has to be limited before it is converted.
    bad.setProperty ("numVoices", 1.0e30, nullptr);
    bad.setProperty ("masterLevel", 3.5, nullptr);
    juce::ValueTree badStates ("LyricStates"), badState ("State");
    // Text that spells no finite number gives the default vibrato of 0.3. The number 42 below is
    // accepted as the lyric "42", and the child without an index is taken as state 0.
    badState.setProperty ("stVibrato", "nan", nullptr);
    badState.setProperty ("text", 42, nullptr);
    badStates.appendChild (badState, nullptr);
    bad.appendChild (badStates, nullptr);
    i.plugin->setPatchState (bad);
    EXPECT_FLOAT_EQ (i.plugin->ampAttack.load(), 0.01f);
    EXPECT_FLOAT_EQ (i.plugin->reverbSize.load(), 0.5f);
    EXPECT_FLOAT_EQ (i.plugin->vibrato.load(), 0.3f);
    EXPECT_EQ (i.plugin->getLyricText (0), "42");
    EXPECT_FLOAT_EQ (i.plugin->masterLevel.load(), 3.5f) << "finite values are taken as they are";
    EXPECT_GT (i.plugin->numVoices.load(), 1000) << "a huge count reads as a large int, not as undefined";

    i.plugin->masterLevel = 0.2f;
    // A default-constructed tree is invalid, unlike a valid tree without properties, which would
    // reset the settings to their defaults.
    i.plugin->setPatchState ({});
    EXPECT_FLOAT_EQ (i.plugin->masterLevel.load(), 0.2f) << "an invalid tree changes nothing";
}

TEST (MeliskPlugin, EveryPresetWithSeveralStatesRoundTripsThroughItsPatch)
{
    for (size_t n = 0; n < meliskPresets.size(); ++n)
    {
        SCOPED_TRACE (meliskPresets[n].name);
        Instrument source;
        source.plugin->storeSettings (meliskPresets[n].values);
        source.plugin->setLyricText (0, meliskPresets[n].lyric);
        source.plugin->addLyricState();
        // The remainder lets the last preset, index 11, pair with the first.
        source.plugin->setLyricText (1, meliskPresets[(n + 1) % 12].lyric);
        source.plugin->setActiveState (1);
        // Set on the live settings after the switch, so the patch must save the live value for the
        // active state 1. Duplicating afterwards gives state 2 the same vibrato and brings the
        // list to three.
        source.plugin->vibrato = 0.9f;
        source.plugin->duplicateCurrentState();
        const auto saved = source.plugin->getPatchState();
        EXPECT_EQ (saved.getType().toString(), "MeliskPatch");
        // The 23 settings of presetTable plus the state count and the active index. A new setting
        // raises this number.
        EXPECT_EQ (saved.getNumProperties(), 25);
        EXPECT_EQ (saved.getChildWithName ("LyricStates").getNumChildren(), 3);

        Instrument copy;
        // Passing through XML turns the values into text, so reading has to convert them back.
        // Comparing the copy's own new patch with the first one then covers both reading and
        // writing.
        copy.plugin->setPatchState (juce::ValueTree::fromXml (saved.toXmlString()));
        EXPECT_TRUE (copy.plugin->getPatchState().isEquivalentTo (saved)) << saved.toXmlString();
        EXPECT_EQ (copy.plugin->getActiveStateIndex(), 1);
        EXPECT_EQ (copy.plugin->getSyllableCount (2), source.plugin->getSyllableCount (2));
        EXPECT_FLOAT_EQ (copy.plugin->vibrato.load(), 0.9f);
    }
}

TEST (MeliskPlugin, OfflineRenderSingsTheNotesAndRestartsTheLiveSequence)
{
    Instrument i;
    // Brings the counter to 2 before the render. If the render did not restart the sequence, its
    // two notes would leave 4 and not 2.
    i.plugin->advanceSyllableCounter();
    i.plugin->advanceSyllableCounter();
    juce::MidiBuffer midi;
    // The events are added out of time order, but a MidiBuffer sorts them by position, so the
    // second note starts at 1000, well before the first is released at 20000.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.9f), 100);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 20000);
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, 0.9f), 1000);
    // Both effects are switched on although the offline render leaves them out: identical channels
    // and silence before sample 100 are what show it.
    i.plugin->chorusEnabled = true;
    i.plugin->reverbEnabled = true;
    const auto out = i.plugin->renderOffline (44100.0, 1.0, midi);
    EXPECT_EQ (out.getNumChannels(), 2);
    EXPECT_EQ (out.getNumSamples(), 44100);
    EXPECT_EQ (out.getMagnitude (0, 0, 100), 0.0f) << "silent before the first note, no reverb tail";
    EXPECT_GT (out.getMagnitude (0, 100, 2000), 1.0e-3f);
    EXPECT_EQ (i.plugin->syllableCounter.load(), 2) << "restarted at 0, then two notes";
    for (int s = 0; s < out.getNumSamples(); ++s)
        ASSERT_EQ (out.getSample (0, s), out.getSample (1, s)) << "no chorus: both channels alike";

    // The length is seconds times rate, 0.5 x 44100 = 22050, and a negative duration gives an
    // empty buffer.
    EXPECT_EQ (i.plugin->renderOffline (44100.0, 0.5, {}).getNumSamples(), 22050);
    EXPECT_EQ (i.plugin->renderOffline (44100.0, -1.0, {}).getNumSamples(), 0);
}

TEST (MeliskPlugin, EveryPresetStaysFiniteAtLowRatesAndBelowTheFormantLimitAtUsualOnes)
{
    for (const auto rate : { 22050.0, 44100.0, 48000.0 })
    {
        for (const auto& preset : meliskPresets)
        {
            SCOPED_TRACE (juce::String (preset.name) + " at " + juce::String (rate));
            Instrument i (rate);
            i.plugin->storeSettings (preset.values);
            i.plugin->setLyricText (0, preset.lyric);
            // A soprano an octave up on every syllable of the lyric: the highest formants the
            // preset can reach within the editor's shift.
            i.plugin->formantShift = std::max (preset.values.formantShift, 1.0f);
            juce::AudioBuffer<float> out (2, 512);
            float highest = 0.0f, loudest = 0.0f;
            for (int note = 0; note < 6; ++note)
            {
                // Six rounds of two notes without a release make twelve held notes, which fit into
                // the sixteen voices. The lower notes climb in fifths from 48 to 83.
                i.block (out, notes ({ 48 + 7 * note, 84 }));
                for (int b = 0; b < 12; ++b)
                {
                    i.block (out);
                    for (int ch = 0; ch < 2; ++ch)
                        for (int s = 0; s < 512; ++s)
                            ASSERT_TRUE (std::isfinite (out.getSample (ch, s)));
                    loudest = std::max (loudest, out.getMagnitude (0, 512));
                    // Taken after each block and over all voices, because the formants move while
                    // a syllable is sung and a single reading at the end could miss the peak.
                    for (int v = 0; v < 16; ++v)
                        highest = std::max (highest, dynamic_cast<MeliskVoice*> (i.plugin->getSynthesiser().getVoice (v))->getHighestFormantHz());
                }
            }
            // A wide bound that catches a filter running away, not a statement about the usual
            // level.
            EXPECT_LT (loudest, 50.0f);
            // The limit lies just under half the sample rate: 21609 Hz at 44100 and 23520 Hz at
            // 48000. At 22050 only finite samples and the loudness bound are required.
            if (rate > 40000.0)
                EXPECT_LT (highest, 0.49f * (float) rate);
        }
    }
}

TEST (MeliskPlugin, NotesStartingWhileLyricsArePublishedAllocateNothing)
{
    // A short release frees each released voice before the next note needs one.
    Instrument i (48000.0, [] (MeliskSettings& s) { s.chorusEnabled = s.reverbEnabled = true; s.ampRelease = 0.001f; });
    juce::AudioBuffer<float> out (2, 256);
    // One block before counting starts, so that anything set up on first use is not counted.
    i.block (out, {});

    testing::AllocationCounts counted;
    for (int round = 0; round < 40; ++round)
    {
        // msg: a new list for the active state while the old one is still being sung.
        i.plugin->setLyricText (0, round % 2 == 0 ? "hello amazing [aa>ow] la*3" : "\"amazing grace\" , do re mi");
        // Selecting the active state again puts the counter back to 0 even though the state does
        // not change; the count at the end relies on this.
        if (round % 5 == 0)
            i.plugin->setActiveState (0);
        juce::MidiBuffer midi;
        // Releases the note of the round before: round 7 starts pitch 49, and round 8 releases 41
        // + 8 = 49. In round 0 no such key is held.
        midi.addEvent (juce::MidiMessage::noteOff (1, 41 + round), 0);   // the only held key
        midi.addEvent (juce::MidiMessage::noteOn (1, 42 + round, 0.7f), 10);
        // Counting begins only after the lyrics are published and the MIDI is built, since both
        // may allocate. Just the two audio blocks are measured.
        testing::ScopedAllocationCount count;
        i.block (out, midi);
        i.block (out, {});
        const auto c = count.get();
        counted.allocations += c.allocations;
        counted.frees += c.frees;
    }
    EXPECT_EQ (counted.total(), 0);
    // The switch comes before the note in its round, so rounds 35 to 39 give five.
    EXPECT_EQ (i.plugin->syllableCounter.load(), 5) << "five notes since the switch of round 35";
    EXPECT_GT (out.getMagnitude (0, 256), 0.0f);
}

TEST (MeliskPlugin, LyricEditsAgainstAPlayingInstrumentRaceNothing)
{
    // Run under ThreadSanitizer: the audio thread starts notes while msg replaces, adds,
    // duplicates and deletes lyric states and the clock thread switches them.
    Instrument i;
    i.plugin->addLyricState();
    juce::AudioBuffer<float> out (2, 128);
    std::atomic<bool> editing { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        int pitch = 40;
        // Keeps playing while the edits run and until at least 50 blocks are done, so very quick
        // edits still leave a minimum of playing.
        while (editing.load() || blocks.load() < 50)
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOff (1, pitch), 0);
            // Steps through the pitches 40 to 63 and then returns to 40: from 63, 24 modulo 24 is
            // 0. The previous note is released at sample 0, before the next one starts at 5.
            pitch = 40 + (pitch - 39) % 24;
            midi.addEvent (juce::MidiMessage::noteOn (1, pitch, 0.7f), 5);
            i.block (out, midi);
            ++blocks;
        }
    });
    std::thread clock ([&]
    {
        // Index 2 exists only between a duplication and the deletion after it, so the switch also
        // meets an index that is valid at one moment and gone the next.
        for (int n = 0; editing.load(); ++n)
            i.plugin->setActiveState (n % 3);
    });
    for (int n = 0; n < 300; ++n)
    {
        i.plugin->setLyricText (n % 2, n % 3 == 0 ? "la la [aa>ow]" : "hello \"amazing grace\"");
        // Each duplication is followed five rounds later by a deletion of the last state, so the
        // count swings between two and three and does not reach the limit of sixteen.
        if (n % 10 == 0)
            i.plugin->duplicateCurrentState();
        if (n % 10 == 5)
            i.plugin->deleteLyricState (i.plugin->getNumLyricStates() - 1);
        if (n % 25 == 0)
            i.plugin->getPatchState();
    }
    // The flag must fall before the joins, because both loops run for as long as it is set. The
    // buffer is read only after the audio thread has ended.
    editing = false;
    clock.join();
    audio.join();

    for (int ch = 0; ch < 2; ++ch)
        for (int s = 0; s < out.getNumSamples(); ++s)
            ASSERT_TRUE (std::isfinite (out.getSample (ch, s)));
    EXPECT_GE (i.plugin->getNumLyricStates(), 1);
    EXPECT_LT (i.plugin->getActiveStateIndex(), std::max (2, i.plugin->getNumLyricStates()));
}
} // namespace zarpo

namespace zarpo
{
TEST (MeliskPlugin, NoteStartsAndStopsAllocateNothingWithAnyChordOrStealing)
{
    Instrument i (48000.0, [] (MeliskSettings& s) { s.chorusEnabled = s.reverbEnabled = true; });
    i.plugin->setLyricText (0, "hello amazing [aa>ow] la*3");
    juce::AudioBuffer<float> out (2, 256);
    // As in the allocation test above, one block runs before the shared helper starts its chords
    // and voice stealing.
    i.block (out, {});
    testing::expectChordsAndStealingAllocateNothing (i, out);
}

TEST (MeliskPlugin, SingsTheSameSamplesAsTheFrameworksSynthesiser)
{
    for (const auto& sequence : testing::mpeTestSequences())
    {
        SCOPED_TRACE (sequence.name);
        // A short release, so stealing picks among sounding and released voices.
        Instrument i (48000.0, [] (MeliskSettings& s) { s.ampRelease = 0.02f; s.vibrato = 0.4f; });
        i.plugin->setLyricText (0, "hello amazing [aa>ow] la*3");
        juce::MPESynthesiser framework;
        // The reference voices read through the reader slots the live voices leave free.
        testing::prepareFrameworkSynthesiser (framework, 48000.0, MeliskPlugin::numVoicesRunning, 24,
                                              [&] (int v) { return new MeliskVoice (*i.plugin, MeliskPlugin::numVoicesRunning + v); });

        // Both renders draw on the same counter, so it is zeroed before each one. Otherwise the
        // second would carry on where the first stopped and sing different syllables.
        i.plugin->syllableCounter.store (0);
        const auto expected = testing::renderSequence (framework, sequence);
        i.plugin->syllableCounter.store (0);
        const auto played = testing::renderSequence (i.plugin->getSynthesiser(), sequence);
        // Guards the comparison below, which two silent buffers would also pass.
        EXPECT_GT (expected.getMagnitude (0, 0, sequence.lengthSamples), 0.0f);
        float largestDifference = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < sequence.lengthSamples; ++s)
                largestDifference = std::max (largestDifference, std::abs (played.getSample (ch, s) - expected.getSample (ch, s)));
        // Exact equality is intended, without tolerance: both sides run the same voice code, so
        // any difference points to how notes are assigned, stolen or split into blocks.
        EXPECT_EQ (largestDifference, 0.0f);
        framework.clearVoices();   // the voices name lists in the plug-in's reader slots
    }
}
} // namespace zarpo

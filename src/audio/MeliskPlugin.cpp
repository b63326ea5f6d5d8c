/*
 * Keeps the singing instrument's settings and its lyric states, and hands both to the voices.
 * Edits on the message thread change a state's text under the lyric mutex and publish the parsed
 * syllables; the voices acquire the active state's list by index and release it later without that
 * mutex. Six settings exist twice, in the live parameter block and in each state, and are copied
 * between them when the active state changes or a patch is saved or loaded. An offline render
 * sings the same lyrics through voices of its own.
 */
#include "audio/MeliskPlugin.h"

#include "audio/LyricParser.h"
#include "audio/MeliskVoice.h"
#include "core/Logger.h"
#include "engine/OutsideText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zarpo
{
namespace
{
// Room for everything the track's block can carry, so placing it never grows the scratch.
constexpr int offlineChunkSamples = 512;

// One overload per setting type lets the patch writer use the same call for the whole settings
// list.
juce::var toVar (int v) { return v; }
juce::var toVar (bool v) { return v; }
juce::var toVar (float v) { return (double) v; }

float readValue (const juce::ValueTree& tree, const char* key, float fallback)
{
    return engine::outsidetext::readFiniteFloat (tree, key, fallback);
}

// The limit is applied while the number is still a double, because converting one outside int's
// range is undefined. A stored 3e9 reads as 1000000000, and 2.9 is cut to 2.
int readValue (const juce::ValueTree& tree, const char* key, int fallback)
{
    // A number too large for an int reads as the nearest one an int holds.
    return (int) juce::jlimit (-1.0e9, 1.0e9, engine::outsidetext::readFiniteNumber (tree, key, fallback));
}

bool readValue (const juce::ValueTree& tree, const char* key, bool fallback)
{
    return (bool) tree.getProperty (key, fallback);
}

} // namespace

const char* MeliskPlugin::xmlTypeName = "zarpo_melisk";

// Member pointers let one table reach the fields of whichever instance is being modulated. This
// isn't the per-state group: vowelBlend is not kept per state, and voiceType is but is not
// modulated.
const std::array<MeliskPlugin::ModulatedSetting, 6> MeliskPlugin::modulatedSettings { {
    { "formantShift", &MeliskPlugin::formantShift },
    { "breathiness", &MeliskPlugin::breathiness },
    { "vibrato", &MeliskPlugin::vibrato },
    { "vibratoRate", &MeliskPlugin::vibratoRate },
    { "phonemeSpeed", &MeliskPlugin::phonemeSpeed },
    { "vowelBlend", &MeliskPlugin::vowelBlend },
} };

MeliskPlugin::MeliskPlugin (engine::PluginCreationInfo info) : VoiceSynthPlugin (info)
{
    {
        // The state count starts at 1, so slot 0 needs its text and matching syllables before a
        // note can sing.
        const std::lock_guard<std::mutex> lock (lyricMutex);
        lyricStates[0].text = "la la la";
        syllables.publish (0, std::make_shared<const SyllableList> (LyricParser::parse (lyricStates[0].text)));
    }
    ZARPO_LOG (LogLevel::Info, "MeliskPlugin: Created");
}

// The synthesiser belongs to the base class and would otherwise be destroyed after this class's
// members, the syllable publisher among them.
MeliskPlugin::~MeliskPlugin()
{
    // The voices name lists in their reader slots; they go before the lists do.
    synthesiser.clearVoices();
}

void MeliskPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    // The index given to each voice is its reader slot, 0..15 here; renderOffline() uses the slots
    // above.
    prepareVoicesAndOutput (info, [this] (int i) { return new MeliskVoice (*this, i); });
    ZARPO_LOG (LogLevel::Info, "MeliskPlugin::initialise  -  SR=%.0f, voices=16", sampleRate);
}

// Each field is loaded on its own, so a store running at the same time can leave old and new
// values mixed in the result. The settings macro also declares the atomics, so a setting added
// there is loaded, stored and saved without changes here.
MeliskSettings MeliskPlugin::loadSettings() const noexcept
{
    MeliskSettings s;
#define ZARPO_MELISK_LOAD(type, name, value) s.name = name.load();
    ZARPO_MELISK_SETTINGS (ZARPO_MELISK_LOAD)
#undef ZARPO_MELISK_LOAD
    return s;
}

void MeliskPlugin::storeSettings (const MeliskSettings& s) noexcept
{
#define ZARPO_MELISK_STORE(type, name, value) name.store (s.name);
    ZARPO_MELISK_SETTINGS (ZARPO_MELISK_STORE)
#undef ZARPO_MELISK_STORE
}

//==============================================================================
void MeliskPlugin::StateSettings::copyFrom (const StateSettings& other) noexcept
{
    // Atomics can't be assigned from one another as a struct, hence the field-by-field copy. A new
    // per-state setting must be added here, in both functions below and in the patch reader and
    // writer.
    voiceType.store (other.voiceType.load());
    breathiness.store (other.breathiness.load());
    vibrato.store (other.vibrato.load());
    vibratoRate.store (other.vibratoRate.load());
    formantShift.store (other.formantShift.load());
    phonemeSpeed.store (other.phonemeSpeed.load());
}

void MeliskPlugin::snapshotParamsToState (int index) noexcept
{
    // The range check lets callers pass an index that a deletion has just removed; nothing is
    // written then.
    if (index < 0 || index >= numLyricStates.load())
        return;
    auto& st = lyricStates[(size_t) index].settings;
    st.voiceType.store (voiceType.load());
    st.breathiness.store (breathiness.load());
    st.vibrato.store (vibrato.load());
    st.vibratoRate.store (vibratoRate.load());
    st.formantShift.store (formantShift.load());
    st.phonemeSpeed.store (phonemeSpeed.load());
}

void MeliskPlugin::applyParamsFromState (int index) noexcept
{
    // Only the six per-state settings are overwritten; the others in the block, such as chorus and
    // reverb, stay.
    if (index < 0 || index >= numLyricStates.load())
        return;
    const auto& st = lyricStates[(size_t) index].settings;
    voiceType.store (st.voiceType.load());
    breathiness.store (st.breathiness.load());
    vibrato.store (st.vibrato.load());
    vibratoRate.store (st.vibratoRate.load());
    formantShift.store (st.formantShift.load());
    phonemeSpeed.store (st.phonemeSpeed.load());
}

void MeliskPlugin::setActiveState (int index) noexcept
{
    const auto count = numLyricStates.load();
    if (index < 0 || index >= count)
        return;
    // The live values must be saved before the new state's are loaded, or the old state's edits
    // would be lost. Selecting the active state again skips the save, so its stored values replace
    // the live ones.
    const auto old = activeStateIndex.load();
    if (old >= 0 && old < count && old != index)
        snapshotParamsToState (old);
    // The voices read the active state's own published list, so storing the index publishes it.
    activeStateIndex.store (index);
    // A deletion on the message thread may have shrunk the list since the count was read.
    clampActiveStateIndex();
    // Zero makes the next note sing the new state's first syllable.
    syllableCounter.store (0);
    applyParamsFromState (index);
}

int MeliskPlugin::advanceSyllableCounter() noexcept
{
    // The read and the increment are one atomic step, so two notes can't take the same number. The
    // first call after a reset returns 0.
    return syllableCounter.fetch_add (1);
}

int MeliskPlugin::addLyricState()
{
    const std::lock_guard<std::mutex> lock (lyricMutex);
    const auto n = numLyricStates.load();
    if (n >= maxLyricStates)
        return -1;
    auto& state = lyricStates[(size_t) n];
    // The slot may still hold what an earlier patch left, so text and syllables are emptied before
    // the count makes it reachable to setActiveState(), which takes no lock.
    state.text.clear();
    syllables.publish (n, nullptr);
    numLyricStates.store (n + 1);
    // This has to follow the new count: with one state present, index 1 would be refused while the
    // count is still 1.
    snapshotParamsToState (n);
    return n;
}

int MeliskPlugin::duplicateCurrentState()
{
    const std::lock_guard<std::mutex> lock (lyricMutex);
    const auto n = numLyricStates.load();
    if (n >= maxLyricStates)
        return -1;
    const auto active = activeStateIndex.load();
    if (active < 0 || active >= n)
        return -1;
    // Live edits reach a state only through a snapshot; without this one the copy would get the
    // values from the last save.
    snapshotParamsToState (active);
    const auto& source = lyricStates[(size_t) active];
    auto& copy = lyricStates[(size_t) n];
    copy.text = source.text;
    copy.settings.copyFrom (source.settings);
    syllables.copy (n, active);   // the immutable list is shared by both states
    // Raised last, so a switch from the clock thread can't select a half-filled copy.
    numLyricStates.store (n + 1);
    return n;
}

void MeliskPlugin::deleteLyricState (int index)
{
    const std::lock_guard<std::mutex> lock (lyricMutex);
    const auto n = numLyricStates.load();
    if (index < 0 || index >= n || n < 2)
        return;

    // Moving upwards reads each slot before it is overwritten. Deleting index 1 of 4 copies 2 to 1
    // and 3 to 2, then empties slot 3 and leaves a count of 3.
    for (int k = index; k < n - 1; ++k)
    {
        auto& to = lyricStates[(size_t) k];
        const auto& from = lyricStates[(size_t) k + 1];
        to.text = from.text;
        to.settings.copyFrom (from.settings);
        syllables.copy (k, k + 1);
    }
    lyricStates[(size_t) n - 1].text.clear();
    syllables.publish (n - 1, nullptr);

    numLyricStates.store (n - 1);
    clampActiveStateIndex();
}

void MeliskPlugin::clampActiveStateIndex() noexcept
{
    // The count is stored before the index is read here, and setActiveState stores the index
    // before calling this, so whichever of the two runs last sees the other's value.
    const auto last = numLyricStates.load() - 1;
    auto active = activeStateIndex.load();
    // A failed exchange reloads the index, so a valid one stored meanwhile by a switch ends the
    // loop and is kept. With three states left, an active index of 3 becomes 2.
    while (active > last && ! activeStateIndex.compare_exchange_weak (active, last)) {}
}

void MeliskPlugin::setLyricText (int index, const juce::String& text)
{
    const std::lock_guard<std::mutex> lock (lyricMutex);
    if (index < 0 || index >= numLyricStates.load())
        return;
    lyricStates[(size_t) index].text = text;
    // Parsing happens here, on the editing side, so the voices only ever read finished lists.
    syllables.publish (index, std::make_shared<const SyllableList> (LyricParser::parse (text)));
}

juce::String MeliskPlugin::getLyricText (int index) const
{
    const std::lock_guard<std::mutex> lock (lyricMutex);
    if (index < 0 || index >= numLyricStates.load())
        return {};
    return lyricStates[(size_t) index].text;
}

int MeliskPlugin::getSyllableCount (int index) const
{
    const std::lock_guard<std::mutex> lock (lyricMutex);
    if (index < 0 || index >= numLyricStates.load())
        return 0;
    return (int) syllables.get (index)->size();
}

std::shared_ptr<const SyllableList> MeliskPlugin::getActiveSyllablesSnapshot() const
{
    const std::lock_guard<std::mutex> lock (lyricMutex);
    const auto active = activeStateIndex.load();
    // The shared empty list spares callers a null check. In the normal case the returned pointer
    // keeps the list alive after the mutex is released, even if the text is replaced.
    if (active < 0 || active >= numLyricStates.load())
        return SyllablePublisher::empty;
    return syllables.get (active);
}

//==============================================================================
juce::ValueTree MeliskPlugin::getPatchState() const
{
    const std::lock_guard<std::mutex> lock (lyricMutex);
    const auto count = numLyricStates.load();
    const auto active = activeStateIndex.load();
    // Brings the active state's copy up to date with the live settings before it is written. The
    // cast is needed in a const method; only the state's atomics change.
    if (active >= 0 && active < count)
        const_cast<MeliskPlugin*> (this)->snapshotParamsToState (active);

    juce::ValueTree patch ("MeliskPatch");
    const auto s = loadSettings();
// The field's name becomes the property key, so renaming a setting makes patches saved under the
// old name read as the default.
#define ZARPO_MELISK_WRITE(type, name, value) patch.setProperty (#name, toVar (s.name), nullptr);
    ZARPO_MELISK_SETTINGS (ZARPO_MELISK_WRITE)
#undef ZARPO_MELISK_WRITE
    patch.setProperty ("numLyricStates", count, nullptr);
    patch.setProperty ("activeStateIndex", active, nullptr);

    juce::ValueTree states ("LyricStates");
    for (int i = 0; i < count; ++i)
    {
        const auto& state = lyricStates[(size_t) i];
        juce::ValueTree child ("State");
        child.setProperty ("index", i, nullptr);
        child.setProperty ("text", state.text, nullptr);
        child.setProperty ("stVoiceType", state.settings.voiceType.load(), nullptr);
        child.setProperty ("stBreathiness", (double) state.settings.breathiness.load(), nullptr);
        child.setProperty ("stVibrato", (double) state.settings.vibrato.load(), nullptr);
        child.setProperty ("stVibratoRate", (double) state.settings.vibratoRate.load(), nullptr);
        child.setProperty ("stFormantShift", (double) state.settings.formantShift.load(), nullptr);
        child.setProperty ("stPhonemeSpeed", (double) state.settings.phonemeSpeed.load(), nullptr);
        states.appendChild (child, nullptr);
    }
    patch.appendChild (states, nullptr);
    return patch;
}

void MeliskPlugin::setPatchState (const juce::ValueTree& tree)
{
    if (! tree.isValid())
        return;

    const std::lock_guard<std::mutex> lock (lyricMutex);
// Casting the default to the setting's type picks the matching readValue overload.
#define ZARPO_MELISK_READ(type, name, value) name.store (readValue (tree, #name, (type) value));
    ZARPO_MELISK_SETTINGS (ZARPO_MELISK_READ)
#undef ZARPO_MELISK_READ

    const auto count = juce::jlimit (1, maxLyricStates, readValue (tree, "numLyricStates", 1));
    // Depends on the limited count: a patch with 40 states and active index 20 gives 16 states and
    // index 15.
    const auto active = juce::jlimit (0, count - 1, readValue (tree, "activeStateIndex", 0));
    numLyricStates.store (count);
    activeStateIndex.store (active);

    const auto states = tree.getChildWithName ("LyricStates");
    for (int i = 0; i < std::min (states.getNumChildren(), count); ++i)
    {
        const auto child = states.getChild (i);
        // A child without an index takes its position among the children.
        const auto slot = readValue (child, "index", i);
        // The slot comes from the patch and indexes a fixed array, so one outside 0..15 is passed
        // over.
        if (slot < 0 || slot >= maxLyricStates)
            continue;
        auto& state = lyricStates[(size_t) slot];
        state.text = child.getProperty ("text", juce::String()).toString();
        // Syllables aren't saved; they are parsed again from the text.
        syllables.publish (slot, std::make_shared<const SyllableList> (LyricParser::parse (state.text)));
        // These fallbacks repeat the initial values in StateSettings, and the two should be
        // changed together.
        state.settings.voiceType.store (readValue (child, "stVoiceType", 0));
        state.settings.breathiness.store (readValue (child, "stBreathiness", 0.1f));
        state.settings.vibrato.store (readValue (child, "stVibrato", 0.3f));
        state.settings.vibratoRate.store (readValue (child, "stVibratoRate", 5.0f));
        state.settings.formantShift.store (readValue (child, "stFormantShift", 0.0f));
        state.settings.phonemeSpeed.store (readValue (child, "stPhonemeSpeed", 1.0f));
    }

    // Runs last, so for the six per-state settings the active state's values win over those read
    // from the patch's top level.
    applyParamsFromState (active);
    ZARPO_LOG (LogLevel::Info, "MeliskPlugin: Patch state restored");
}

//==============================================================================
juce::AudioBuffer<float> MeliskPlugin::renderOffline (double rate, double seconds, const juce::MidiBuffer& midi)
{
    // A rate or length that is zero, negative or NaN fails the comparisons and gives no samples;
    // 1.5 s at 44100 Hz gives 66150.
    const auto wanted = rate > 0.0 && seconds > 0.0 ? std::trunc (seconds * rate) : 0.0;
    // Limited as a double, before the cast, so a huge length can't overflow the int.
    const auto numSamples = (int) juce::jlimit (0.0, (double) std::numeric_limits<int>::max(), wanted);
    juce::AudioBuffer<float> out (2, numSamples);
    out.clear();
    if (! (rate > 0.0))
        return out;

    auto offline = std::make_unique<RealtimeMPESynthesiser>();
    // Adding numVoicesRunning gives these voices reader slots 16..31, apart from those of live
    // voices that may be playing.
    rebuildVoices (*offline, rate, [this] (int i) { return new MeliskVoice (*this, numVoicesRunning + i); });
    syllableCounter.store (0);

    juce::MidiBuffer chunkMidi;
    for (int start = 0; start < numSamples; start += offlineChunkSamples)
    {
        const auto length = std::min (offlineChunkSamples, numSamples - start);
        chunkMidi.clear();
        // Events keep their absolute positions because the render call below is given the same
        // start. One at sample 600 goes into the second chunk, 512..1023, still as 600; one at or
        // past the end is dropped.
        for (const auto metadata : midi)
            if (metadata.samplePosition >= start && metadata.samplePosition < start + length)
                chunkMidi.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);
        offline->renderNextBlock (out, chunkMidi, start, length);
    }
    offline->clearVoices();
    return out;
}

//==============================================================================
// Real-time: [audio] -----------------------------------------------------------
const SyllableList& MeliskPlugin::acquireActiveSyllables (int readerSlot) noexcept
{
    // The voices read the active state's own list, so storing the index publishes it.
    return syllables.acquire (activeStateIndex.load(), readerSlot);
}

// Ends what acquireActiveSyllables() began for the same slot; the list reference must not be used
// afterwards.
void MeliskPlugin::releaseSyllables (int readerSlot) noexcept
{
    syllables.release (readerSlot);
}

VoiceOutputStage::Effects MeliskPlugin::loadEffects() const noexcept
{
    // The values are matched to the fields of Effects by position, so the order here must follow
    // that struct.
    return { chorusEnabled.load(), chorusSpeed.load(), chorusDepth.load(), chorusMix.load(),
             reverbEnabled.load(), reverbSize.load(), reverbDamping.load(), reverbMix.load() };
}
} // namespace zarpo

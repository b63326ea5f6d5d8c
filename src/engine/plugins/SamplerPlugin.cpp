/*
 * Keeps the list of sounds in step between the bank, which the audio thread plays from, and the
 * SOUND children of the plugin state. Loading goes from state to bank in refreshFromState; an edit
 * goes to the bank first, and the resulting values are then copied back into the state. The bank's
 * n-th sound belongs to the n-th SOUND child, so code that changes the number of sounds must
 * rewrite the children. On the audio thread a block takes the bank's newest set, lets the voice
 * pool drop voices that set does not back, then renders.
 */
#include "engine/plugins/SamplerPlugin.h"
#include "engine/OutsideText.h"

namespace zarpo::engine
{
namespace
{
const juce::Identifier soundType ("SOUND"), nameProp ("name"), mediaProp ("media"), keyNoteProp ("keyNote"),
    minNoteProp ("minNote"), maxNoteProp ("maxNote"), gainDbProp ("gainDb"), panProp ("pan"),
    openEndedProp ("openEnded"), startProp ("start"), lengthProp ("length");

constexpr float minGainDb = -100.0f, maxGainDb = 24.0f;

// The fallback serves only when the property is missing; a stored value is limited instead, so 200
// reads as 127.
int readNote (const juce::ValueTree& t, const juce::Identifier& p, int fallback)
{
    return juce::jlimit (0, 127, (int) t.getProperty (p, fallback));
}

double readFinite (const juce::ValueTree& t, const juce::Identifier& p, double fallback, double lo, double hi)
{
    return juce::jlimit (lo, hi, outsidetext::readFiniteNumber (t, p, fallback));
}
} // namespace

const char* SamplerPlugin::xmlTypeName = "sampler";

SamplerPlugin::SamplerPlugin (PluginCreationInfo info) : Plugin (info)
{
    SamplerPlugin::refreshFromState();
}

SamplerPlugin::~SamplerPlugin() = default;

// Builds a fresh list and hands it over as a whole, so the audio thread never sees it half filled.
// The entries carry no decoded audio yet; setSounds gets that from their paths.
void SamplerPlugin::refreshFromState()
{
    std::vector<SamplerSound> sounds;
    for (const auto& child : state)
    {
        if (! child.hasType (soundType))
            continue;
        SamplerSound s;
        s.name = child.getProperty (nameProp).toString();
        s.mediaPath = child.getProperty (mediaProp).toString();
        s.keyNote = readNote (child, keyNoteProp, 60);
        s.minNote = readNote (child, minNoteProp, 0);
        s.maxNote = readNote (child, maxNoteProp, 127);
        s.gainDb = (float) readFinite (child, gainDbProp, 0.0, minGainDb, maxGainDb);
        s.pan = (float) readFinite (child, panProp, 0.0, -1.0, 1.0);
        s.openEnded = (bool) child.getProperty (openEndedProp, false);
        s.startSeconds = readFinite (child, startProp, 0.0, 0.0, 1.0e6);
        // The lower limit is -1 rather than 0 because a length of 0 or less means up to the end of
        // the file.
        s.lengthSeconds = readFinite (child, lengthProp, 0.0, -1.0, 1.0e6);
        sounds.push_back (std::move (s));
    }
    bank.setSounds (std::move (sounds));
}

// Counts only SOUND children: with children SOUND, other, SOUND, index 1 writes the third. An
// index the bank does not hold returns early, so the setters can call this without a check of
// their own.
void SamplerPlugin::writeSoundToState (int index)
{
    const auto* s = bank.getSound (index);
    if (s == nullptr)
        return;
    int seen = 0;
    for (auto child : state)
    {
        if (! child.hasType (soundType))
            continue;
        if (seen++ != index)
            continue;
        child.setProperty (nameProp, s->name, nullptr);
        child.setProperty (mediaProp, s->mediaPath, nullptr);
        child.setProperty (keyNoteProp, s->keyNote, nullptr);
        child.setProperty (minNoteProp, s->minNote, nullptr);
        child.setProperty (maxNoteProp, s->maxNote, nullptr);
        child.setProperty (gainDbProp, s->gainDb, nullptr);
        child.setProperty (panProp, s->pan, nullptr);
        child.setProperty (openEndedProp, s->openEnded, nullptr);
        child.setProperty (startProp, s->startSeconds, nullptr);
        child.setProperty (lengthProp, s->lengthSeconds, nullptr);
        return;
    }
}

void SamplerPlugin::rewriteAllSoundsInState()
{
    // Runs backwards because removing a child shifts the ones after it down by one.
    for (int i = state.getNumChildren(); --i >= 0;)
        if (state.getChild (i).hasType (soundType))
            state.removeChild (i, nullptr);
    for (int i = 0; i < bank.getNumSounds(); ++i)
    {
        // The empty child must be there first: writeSoundToState fills the i-th SOUND child and
        // adds none itself.
        state.appendChild (juce::ValueTree (soundType), nullptr);
        writeSoundToState (i);
    }
}

int SamplerPlugin::addSound (const juce::String& mediaPath, const juce::String& name, double startSeconds,
                             double lengthSeconds, float gainDb)
{
    if (mediaPath.isEmpty())
        return -1;
    // Tested before limiting, as a NaN compares false with both limits and would pass through
    // jlimit. A start or length that is not finite becomes 0, meaning the file's beginning or its
    // end.
    const float gain = std::isfinite (gainDb) ? juce::jlimit (minGainDb, maxGainDb, gainDb) : 0.0f;
    const int index = bank.addSound (mediaPath, name, std::isfinite (startSeconds) ? startSeconds : 0.0,
                                     std::isfinite (lengthSeconds) ? lengthSeconds : 0.0, gain);
    rewriteAllSoundsInState();
    return index;
}

void SamplerPlugin::removeSound (int index)
{
    if (bank.getSound (index) == nullptr)
        return;
    // The copies keep their decoded audio, so setSounds decodes only for sounds that have none.
    auto sounds = bank.getSounds();
    sounds.erase (sounds.begin() + index);
    bank.setSounds (std::move (sounds));
    rewriteAllSoundsInState();
}

void SamplerPlugin::setSoundParams (int index, int keyNote, int minNote, int maxNote)
{
    bank.setSoundParams (index, juce::jlimit (0, 127, keyNote), juce::jlimit (0, 127, minNote), juce::jlimit (0, 127, maxNote));
    writeSoundToState (index);
}

void SamplerPlugin::setSoundGains (int index, float gainDb, float pan)
{
    // Pan is only made finite here; the bank limits its range.
    bank.setSoundGains (index, std::isfinite (gainDb) ? juce::jlimit (minGainDb, maxGainDb, gainDb) : 0.0f,
                        std::isfinite (pan) ? pan : 0.0f);
    writeSoundToState (index);
}

void SamplerPlugin::setSoundOpenEnded (int index, bool openEnded)
{
    bank.setSoundOpenEnded (index, openEnded);
    writeSoundToState (index);
}

void SamplerPlugin::setSoundMedia (int index, const juce::String& mediaPath)
{
    bank.setSoundMedia (index, mediaPath);
    writeSoundToState (index);
}

void SamplerPlugin::setSoundName (int index, const juce::String& name)
{
    bank.setSoundName (index, name);
    writeSoundToState (index);
}

juce::String SamplerPlugin::getSoundName (int i) const { auto* s = bank.getSound (i); return s != nullptr ? s->name : juce::String(); }
int SamplerPlugin::getKeyNote (int i) const { auto* s = bank.getSound (i); return s != nullptr ? s->keyNote : 0; }
int SamplerPlugin::getMinKey (int i) const { auto* s = bank.getSound (i); return s != nullptr ? s->minNote : 0; }
int SamplerPlugin::getMaxKey (int i) const { auto* s = bank.getSound (i); return s != nullptr ? s->maxNote : 0; }
float SamplerPlugin::getSoundGainDb (int i) const { auto* s = bank.getSound (i); return s != nullptr ? s->gainDb : 0.0f; }
float SamplerPlugin::getSoundPan (int i) const { auto* s = bank.getSound (i); return s != nullptr ? s->pan : 0.0f; }
bool SamplerPlugin::isSoundOpenEnded (int i) const { auto* s = bank.getSound (i); return s != nullptr && s->openEnded; }
juce::String SamplerPlugin::getSoundMedia (int i) const { auto* s = bank.getSound (i); return s != nullptr ? s->mediaPath : juce::String(); }
bool SamplerPlugin::isSoundLoaded (int i) const { auto* s = bank.getSound (i); return s != nullptr && s->sample != nullptr; }

juce::File SamplerPlugin::getSoundFile (int i) const
{
    const auto path = getSoundMedia (i);
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

void SamplerPlugin::initialise (const PluginInitialisationInfo& info)
{
    nonFinite.startStream();
    // Clears the voices before a block can run, as their pointers may date from sets freed since
    // deinitialise.
    voicePool.prepare (info.sampleRate);
    currentSet = nullptr;
    bank.setAudioActive (true);
}

void SamplerPlugin::deinitialise()
{
    bank.setAudioActive (false);
    // Sets can be freed from here on, and a later one may get the same address. Null makes the
    // next block adopt its set regardless.
    currentSet = nullptr;
}

void SamplerPlugin::reset()
{
    // Before a render, and on the audio thread after a block that was not finite.
    voicePool.reset();
}

// Real-time: [audio] ------------------------------------------------------
void SamplerPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    nonFinite.run (rc, NonFiniteGuard::Check::Output, [&] { processBlock (rc); }, [this] { reset(); });
}

void SamplerPlugin::processBlock (const PluginRenderContext& rc)
{
    juce::ScopedNoDenormals noDenormals;
    const auto* set = bank.acquire();
    // Adopt has to run before process: acquiring a set lets the message thread free older ones,
    // and voices hold plain pointers to audio those may own. Doing it ahead of the early return
    // keeps currentSet equal to the set marked as in use, which is not freed, so an equal address
    // means the same set.
    if (set != currentSet)
    {
        voicePool.adopt (*set);
        currentSet = set;
    }
    if (rc.destBuffer == nullptr || rc.destBuffer->getNumChannels() == 0 || rc.bufferNumSamples <= 0)
        return;
    voicePool.process (*set, *rc.destBuffer, rc.bufferStartSample, rc.bufferNumSamples, rc.bufferForMidiMessages);
}
} // namespace zarpo::engine

/*
 * Holds the editable list of sounds on the message thread and gives the audio thread a fresh copy
 * after each change. Setters alter the list and call publish, which builds a new set, makes it the
 * latest and frees sets no longer needed. The audio thread marks the set it reads through acquire,
 * and freeing goes by that mark, so neither side waits for the other. The copies share decoded
 * audio through shared pointers.
 */
#include "engine/plugins/SamplerSoundBank.h"

namespace zarpo::engine
{
namespace
{
constexpr double maxDecodedSeconds = 600.0;   // a damaged or huge file cannot exhaust memory
constexpr int maxDecodedChannels = 2;

// Size and modification time are part of the key, so a file that differs in either is decoded anew
// at the next lookup.
juce::String cacheKey (const juce::File& file)
{
    return file.getFullPathName() + "|" + juce::String (file.getSize()) + "|"
         + juce::String (file.getLastModificationTime().toMilliseconds());
}
} // namespace

SamplerSoundBank::SamplerSoundBank()
{
    formats.registerBasicFormats();
    // Publishes the empty list at once, so acquire has a set to return before the first sound is
    // added.
    publish();
}

SamplerSoundBank::~SamplerSoundBank() = default;

std::shared_ptr<const DecodedSample> SamplerSoundBank::decode (const juce::String& mediaPath)
{
    if (mediaPath.isEmpty() || ! juce::File::isAbsolutePath (mediaPath))
        return {};
    const juce::File file (mediaPath);
    if (! file.existsAsFile())
        return {};

    const auto key = cacheKey (file);
    // The cache holds weak pointers: an entry is usable only while a sound or a published set
    // still owns the audio.
    if (auto found = decodedByPath.find (key); found != decodedByPath.end())
        if (auto cached = found->second.lock())
            return cached;

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->numChannels == 0 || reader->lengthInSamples <= 0)
        return {};

    const auto maxLength = (juce::int64) (maxDecodedSeconds * reader->sampleRate);
    // The 600 second limit is 28,800,000 frames at 48000 Hz; the int limit keeps the cast in range
    // at extreme rates.
    const int length = (int) juce::jmin (reader->lengthInSamples, maxLength, (juce::int64) std::numeric_limits<int>::max());
    const int channels = juce::jmin ((int) reader->numChannels, maxDecodedChannels);

    auto decoded = std::make_shared<DecodedSample>();
    decoded->sampleRate = reader->sampleRate;
    decoded->audio.setSize (channels, length);
    if (! reader->read (&decoded->audio, 0, length, 0, true, channels > 1))
        return {};

    for (auto it = decodedByPath.begin(); it != decodedByPath.end();)
        it = it->second.expired() ? decodedByPath.erase (it) : std::next (it);
    decodedByPath[key] = decoded;
    return decoded;
}

int SamplerSoundBank::addSound (const juce::String& mediaPath, const juce::String& name, double startSeconds,
                                double lengthSeconds, float gainDb)
{
    SamplerSound s;
    s.name = name;
    s.mediaPath = mediaPath;
    s.startSeconds = juce::jmax (0.0, startSeconds);
    s.lengthSeconds = lengthSeconds;
    s.gainDb = gainDb;
    s.sample = decode (mediaPath);
    sounds.push_back (std::move (s));
    publish();
    return (int) sounds.size() - 1;
}

void SamplerSoundBank::removeAllSounds()
{
    sounds.clear();
    publish();
}

void SamplerSoundBank::setSounds (std::vector<SamplerSound> newSounds)
{
    // Decoding comes before the old list is replaced, so audio that list still owns is found in
    // the cache. A file that failed earlier is tried again here.
    for (auto& s : newSounds)
        if (s.sample == nullptr)
            s.sample = decode (s.mediaPath);
    sounds = std::move (newSounds);
    publish();
}

const SamplerSound* SamplerSoundBank::getSound (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int) sounds.size()) ? &sounds[(size_t) index] : nullptr;
}

void SamplerSoundBank::setSoundParams (int index, int keyNote, int minNote, int maxNote)
{
    if (! juce::isPositiveAndBelow (index, (int) sounds.size()))
        return;
    auto& s = sounds[(size_t) index];
    s.keyNote = keyNote;
    s.minNote = minNote;
    s.maxNote = maxNote;
    publish();
}

void SamplerSoundBank::setSoundGains (int index, float gainDb, float pan)
{
    if (! juce::isPositiveAndBelow (index, (int) sounds.size()))
        return;
    sounds[(size_t) index].gainDb = gainDb;
    sounds[(size_t) index].pan = juce::jlimit (-1.0f, 1.0f, pan);
    publish();
}

void SamplerSoundBank::setSoundOpenEnded (int index, bool openEnded)
{
    if (! juce::isPositiveAndBelow (index, (int) sounds.size()))
        return;
    sounds[(size_t) index].openEnded = openEnded;
    publish();
}

void SamplerSoundBank::setSoundMedia (int index, const juce::String& mediaPath)
{
    if (! juce::isPositiveAndBelow (index, (int) sounds.size()))
        return;
    sounds[(size_t) index].mediaPath = mediaPath;
    sounds[(size_t) index].sample = decode (mediaPath);
    publish();
}

void SamplerSoundBank::setSoundName (int index, const juce::String& name)
{
    if (! juce::isPositiveAndBelow (index, (int) sounds.size()))
        return;
    sounds[(size_t) index].name = name;
    publish();
}

// No block may be running when this is turned off, as all sets but the newest are freed at once.
void SamplerSoundBank::setAudioActive (bool isActive)
{
    audioActive = isActive;
    if (! isActive)
        inUse.store (nullptr);
    freeRetiredSets();
}

void SamplerSoundBank::publish()
{
    auto set = std::make_unique<SamplerSoundSet>();
    set->sounds = sounds;
    // The release store pairs with the acquire load in acquire(), so the audio thread sees the set
    // fully built.
    latest.store (set.get(), std::memory_order_release);
    publishedSets.push_back (std::move (set));
    freeRetiredSets();
}

void SamplerSoundBank::freeRetiredSets()
{
    if (publishedSets.size() <= 1)
        return;
    if (! audioActive)
    {
        publishedSets.erase (publishedSets.begin(), publishedSets.end() - 1);
        return;
    }
    // With sets A, B, C and B in use, A is freed and C is kept for the next acquire. If none
    // matches, as when the mark is null before the first block, nothing is freed.
    const auto* used = inUse.load();
    for (size_t i = 0; i < publishedSets.size(); ++i)
        if (publishedSets[i].get() == used)
        {
            publishedSets.erase (publishedSets.begin(), publishedSets.begin() + (std::ptrdiff_t) i);
            return;
        }
}

// Real-time: [audio] ------------------------------------------------------
const SamplerSoundSet* SamplerSoundBank::acquire() noexcept
{
    // Between this load and the store the message thread still goes by the earlier mark. It keeps
    // the sets newer than that one, so the set just loaded is not freed in between.
    const auto* set = latest.load (std::memory_order_acquire);
    inUse.store (set);
    return set;
}
} // namespace zarpo::engine

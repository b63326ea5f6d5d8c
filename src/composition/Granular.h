#pragma once

#include "composition/CompositionNode.h"
#include "composition/NodeAudioFile.h"
#include "composition/Note.h"
#include "core/RelaxedAtomic.h"

#include "engine/AudioTrack.h"
#include "engine/Plugin.h"

#include <atomic>
#include <cstdint>

namespace zarpo
{
/** A node holding one decoded audio file and the settings of the grain cloud that the grain
    player on its own track plays from it.

    Loading, saving and editing run on the message thread; the clock thread reads the parameters,
    granularMode and envelopeType for the player. The audio thread reads audioBuffer only while it
    holds bufferLock, which the message thread takes only to exchange the storage.
*/
class Granular : public CompositionNode
{
public:
    Granular();
    ~Granular() override;

    int getActivityCounter() const override { return activityCounter.load (std::memory_order_relaxed); }
    void process (double) noexcept override {}
    /** Activity counter to 0. [any] */
    void reset() noexcept override;

    juce::ValueTree getState() const override;
    void setState (const juce::ValueTree& tree) override;

    /** Copies the user's file into the working folder and takes it as the node's audio; the name
        stays. A file no reader can be made for leaves everything as it was. */
    void loadAudioFile (const juce::File& source);
    /** Takes audio bytes (an embedded clip); the name and preset id stay. Null or empty does nothing. */
    void loadFromMemory (const void* data, int numBytes, const juce::String& clipName);
    /** Decodes the whole file into audioBuffer (empty when no reader can be made). */
    void readAudioIntoBuffer (const juce::File& file);
    void createThumbnailFromFile (const juce::File& file);

    /** Counts note-ons. [clock, midi, msg] */
    void receiveNoteEvent (const NoteEvent& event) noexcept;

    juce::AudioThumbnail& getThumbnail() noexcept { return audioFiles.getThumbnail(); }
    const juce::File& getAudioFile() const noexcept { return audioFile; }

    juce::AudioBuffer<float> audioBuffer;
    RelaxedAtomic<double> audioSampleRate { 44100.0 };   // read by the clock thread's per-tick copy
    mutable juce::SpinLock bufferLock;
    int numChannels = 0;
    std::atomic<std::int32_t> activityCounter { 0 };
    juce::String presetWaveId;
    std::atomic<std::int32_t> granularMode { 0 };    // 0 free-running grains, 1 started by notes
    std::atomic<std::int32_t> envelopeType { 0 };    // 0 Hann, 1 triangle, 2 trapezoid, else flat

    // The player and its track, resolved when the node is wired so that note routing walks no
    // track list; swapped under the clock lock, read by the routing thread under it.
    engine::Plugin::Ptr player;           // a GranularPlugin
    engine::AudioTrack::Ptr playerTrack;

private:
    /** Exchanges the storage of audioBuffer under the lock; the old storage goes after it. */
    void swapInAudio (juce::AudioBuffer<float>& newAudio);

    NodeAudioFile audioFiles;
    juce::File audioFile;
};
} // namespace zarpo

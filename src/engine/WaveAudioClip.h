#pragma once

#include <atomic>
#include <vector>

#include "engine/AudioFileCache.h"
#include "engine/Clip.h"
#include "engine/SeqLockedRange.h"
#include "engine/TimeStretcher.h"

namespace zarpo::engine
{
class Edit;

/** An audio file on a track's timeline, played from memory. For a clip at s with speed S, loop
    range [a, b) and L = b - a: local time u = t - s + offset, wrapped to a + fmod(u, L) while
    looping; source time = u * S, or sourceLength - u * S when reversed. Mode 0 resamples with
    cubic interpolation (the pitch follows the speed); mode 4 feeds SoundTouch in loop order, so a
    loop wrap needs no restart, and starts it early by its lead after a jump or a change. Saved in
    the track state as "WAVECLIP". Setters: [msg]; gain, mute, speed, loop and mode take effect at
    the next block. */
class WaveAudioClip : public Clip
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<WaveAudioClip>;

    static const juce::Identifier stateTag;   // "WAVECLIP"

    /** A new clip; decodes the file. An unreadable file gives a silent clip. [msg] */
    WaveAudioClip (AudioTrack&, EditItemID, const juce::String& name, const juce::File&, ClipPosition);
    /** A clip read from its "WAVECLIP" tree. [msg] */
    WaveAudioClip (AudioTrack&, const juce::ValueTree&, EditItemID, const juce::File& source);
    ~WaveAudioClip() override;

    juce::ValueTree getState() const { return state; }

    juce::File getAudioFile() const { return file; }
    /** The file that plays: there are no proxies, so the audio file. */
    juce::File getPlaybackFile() const { return file; }
    /** False when the file could not be decoded. */
    bool isSourceLoaded() const noexcept { return audio != nullptr; }
    /** The decoded file, shared by every clip of the same file; null when it could not be read. */
    const DecodedAudio* getDecodedAudio() const noexcept { return audio.get(); }
    /** Seconds of the decoded file at its own speed. */
    double getSourceLength() const noexcept;
    /** Seconds the clip spans on the timeline: loops × loop length while looping, else its position. */
    double getLengthOnTimeline() const noexcept;
    double getOffset() const noexcept { return offset; }

    void setSpeedRatio (double);
    double getSpeedRatio() const noexcept { return speed.load(); }
    void setAutoTempo (bool);
    bool getAutoTempo() const noexcept { return autoTempo; }
    void setAutoPitch (bool);
    bool getAutoPitch() const noexcept { return autoPitch; }
    /** Mode 4 plays through SoundTouch with the pitch kept; every other mode resamples. Only a
        mode-4 clip primes SoundTouch, and a clip a live plan plays is re-prepared for it at once. [msg] */
    void setTimeStretchMode (TimeStretcher::Mode);
    TimeStretcher::Mode getTimeStretchMode() const noexcept { return (TimeStretcher::Mode) mode.load(); }
    /** Proxies are not made; the flag is kept. */
    void setUsesProxy (bool);
    bool usesTimeStretchedProxy() const noexcept { return usesProxy; }
    bool getUsesProxy() const noexcept { return usesProxy; }
    void setIsReversed (bool);
    bool getIsReversed() const noexcept { return reversed.load(); }
    /** 0 plays once; more loops the loop range that many times. */
    void setNumberOfLoops (int);
    int getNumberOfLoops() const noexcept { return loops.load(); }
    bool isLooping() const noexcept { return getNumberOfLoops() > 0; }
    /** Seconds of local (timeline) time; an empty range means the default [0, sourceLength / speed). */
    void setLoopRange (TimeRange);
    TimeRange getLoopRange() const noexcept;
    double getLoopStart() const noexcept { return getLoopRange().start; }
    double getLoopLength() const noexcept { return getLoopRange().getLength(); }
    void setGainDB (float);
    float getGainDB() const noexcept { return gainDb.load(); }
    void setMuted (bool);
    bool isMuted() const noexcept { return muted.load(); }

    // engine-internal
    void prepareToPlay (double sampleRate, int maxBlockSize) override;
    void renderBlock (const ClipBlock&, const void*) noexcept override;
    void stopPlayback (juce::MidiBuffer&) noexcept override { expectedTime = -1.0; }

private:
    void decode (Edit&);
    void writeState();
    void renderResampled (const ClipBlock&, const DecodedAudio&, double gain) noexcept;
    void renderStretched (const ClipBlock&, const DecodedAudio&, double gain, bool continuous) noexcept;
    /** Local seconds u for edit time t, wrapped into the loop; false when the clip is silent there. */
    bool localTime (double t, double& u, TimeRange loopRange, int numLoops) const noexcept;
    /** The loop range as one whole write left it, for this block. [audio] */
    TimeRange loopRangeForBlock (double speedRatio, const DecodedAudio&) noexcept;

    juce::File file;
    DecodedAudio::Ptr audio;
    double offset = 0.0;
    bool autoTempo = false, autoPitch = false, usesProxy = false;
    double preparedRate = 0.0;   // what the player was last prepared for; 0 before that
    int preparedBlockSize = 0;

    // shared: written by msg, read by audio
    std::atomic<double> speed { 1.0 };
    SeqLockedRange loop;                   // start and length in seconds; length 0: the default range
    std::atomic<int> mode { TimeStretcher::disabled }, loops { 0 };
    std::atomic<bool> reversed { false }, muted { false };
    std::atomic<float> gainDb { 0.0f };

    // audio only (after prepareToPlay)
    TimeStretcher stretcher;
    std::vector<float> interleaved;
    double expectedTime = -1.0;
    double blockLoopStart = 0.0, blockLoopLength = 0.0;   // the last whole loop range read
    double feedPosition = 0.0;             // source frames, in loop order
    double stretchSpeed = 0.0;
    bool stretchReversed = false;
    double stretchLoopStart = 0.0, stretchLoopLength = 0.0;
    int stretchDiscard = 0;                // output frames still to throw away after a restart
};
} // namespace zarpo::engine

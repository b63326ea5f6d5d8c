/*
 * Plays a decoded audio file at a place on a track's timeline and keeps the clip's settings in
 * step with its saved tree. Setters check or clamp a value, store it in a member and call
 * writeState, which mirrors the members into the tree and marks the edit changed. On the audio
 * thread renderBlock picks one of two renderers; both ask localTime where an edit time falls in
 * the clip and add their samples to the block's buffer. The stretching renderer needs
 * prepareToPlay to have run in a stretching mode; until then the clip resamples.
 */
#include "engine/WaveAudioClip.h"
#include "engine/OutsideText.h"

#include <cmath>

#include "engine/AudioTrack.h"
#include "engine/DeviceManager.h"
#include "engine/EditPlaybackContext.h"
#include "engine/Edit.h"
#include "engine/Engine.h"

namespace zarpo::engine
{
namespace
{
// Stereo frames handed to the stretcher per pass; prepareToPlay makes the scratch buffer at least
// this long.
constexpr int stretchFeedFrames = 256;

/** Mode 4 keeps the pitch through SoundTouch; every other mode resamples. */
bool usesStretcher (int mode) noexcept
{
    return mode == TimeStretcher::soundtouchBetter && TimeStretcher::isSoundTouchAvailable();
}

// These strings are the saved format: after renaming one, an existing tree loads the default for
// that value.
const juce::Identifier idProperty ("id"), nameProperty ("name"), sourceProperty ("source"), startProperty ("start"),
    endProperty ("end"), offsetProperty ("offset"), speedProperty ("speed"), stretchModeProperty ("stretchMode"),
    reversedProperty ("reversed"), loopsProperty ("loops"), loopStartProperty ("loopStart"),
    loopLengthProperty ("loopLength"), gainDbProperty ("gainDb"), muteProperty ("mute"), autoTempoProperty ("autoTempo"),
    autoPitchProperty ("autoPitch"), proxyProperty ("proxy");

double finiteOr (const juce::var& v, double fallback)
{
    return outsidetext::readFiniteNumber (v, fallback);
}

TimeRange rangeFromState (const juce::ValueTree& s)
{
    // A negative start moves to 0 and the end is never before the start, so start -2 with end -1
    // gives {0, 0}. Without a stored end the range is empty at the start.
    const auto start = std::max (0.0, finiteOr (s.getProperty (startProperty, 0.0), 0.0));
    const auto end = std::max (start, finiteOr (s.getProperty (endProperty, start), start));
    return { start, end };
}

// Four-point cubic through the samples around position; it meets x[i] at f = 0 and x[i + 1] at f =
// 1. Neighbours past either end repeat the edge sample, so size must be at least 1. For {0, 1, 0,
// 0} at 1.5, c1 = 0, c2 = -2.5 and c3 = 1.5, which gives 0.5625.
float cubic (const float* x, int size, double position) noexcept
{
    const int i = (int) std::floor (position);
    const auto f = (float) (position - i);
    auto at = [x, size] (int k) { return x[juce::jlimit (0, size - 1, k)]; };
    const float y0 = at (i - 1), y1 = at (i), y2 = at (i + 1), y3 = at (i + 2);
    const float c1 = 0.5f * (y2 - y0), c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3, c3 = 0.5f * (y3 - y0) + 1.5f * (y1 - y2);
    return ((c3 * f + c2) * f + c1) * f + y1;
}
} // namespace

const juce::Identifier WaveAudioClip::stateTag ("WAVECLIP");

WaveAudioClip::WaveAudioClip (AudioTrack& owner, EditItemID id, const juce::String& clipName, const juce::File& source,
                              ClipPosition where)
    : Clip (owner, id, clipName, where.time), file (source), offset (std::max (0.0, where.offset))
{
    state = juce::ValueTree (stateTag);
    state.setProperty (idProperty, id.toString(), nullptr);
    state.setProperty (nameProperty, clipName, nullptr);
    if (auto* edit = owner.getEdit())
        decode (*edit);
    writeState();
}

WaveAudioClip::WaveAudioClip (AudioTrack& owner, const juce::ValueTree& tree, EditItemID id, const juce::File& source)
    : Clip (owner, id, tree.getProperty (nameProperty).toString(), rangeFromState (tree)), file (source)
{
    // A ValueTree is a handle to shared data, so the writes below, and those of later setters,
    // change the caller's own node.
    state = tree;
    offset = std::max (0.0, finiteOr (tree.getProperty (offsetProperty, 0.0), 0.0));
    const auto storedSpeed = finiteOr (tree.getProperty (speedProperty, 1.0), 1.0);
    // Speed is a divisor in the default loop range, so it has to stay above 0.
    speed = storedSpeed > 0.0 ? storedSpeed : 1.0;
    // The stored mode is kept even when this build cannot play it (it then resamples), so saving
    // again loses nothing.
    mode = juce::jlimit (0, 16, (int) tree.getProperty (stretchModeProperty, 0));
    reversed = (bool) tree.getProperty (reversedProperty, false);
    loops = juce::jlimit (0, 1 << 20, (int) tree.getProperty (loopsProperty, 0));
    loop.write (std::max (0.0, finiteOr (tree.getProperty (loopStartProperty, 0.0), 0.0)),
                std::max (0.0, finiteOr (tree.getProperty (loopLengthProperty, 0.0), 0.0)));
    gainDb = (float) juce::jlimit (-100.0, 24.0, finiteOr (tree.getProperty (gainDbProperty, 0.0), 0.0));
    muted = (bool) tree.getProperty (muteProperty, false);
    autoTempo = (bool) tree.getProperty (autoTempoProperty, false);
    autoPitch = (bool) tree.getProperty (autoPitchProperty, false);
    usesProxy = (bool) tree.getProperty (proxyProperty, false);
    // The id passed in replaces the stored one; writeState does not cover this property.
    state.setProperty (idProperty, id.toString(), nullptr);
    if (auto* edit = owner.getEdit())
        decode (*edit);
    writeState();
}

WaveAudioClip::~WaveAudioClip() = default;

void WaveAudioClip::decode (Edit& edit)
{
    // Every clip of one file shares the engine's one decoded copy.
    audio = edit.engine.getAudioFileCache().get (file);
}

void WaveAudioClip::writeState()
{
    auto set = [this] (const juce::Identifier& id, const juce::var& v)
    {
        // A property that already holds an equal value is left alone, so the tree's listeners hear
        // only of real changes.
        if (! state.hasProperty (id) || state.getProperty (id) != v)
            state.setProperty (id, v, nullptr);
    };
    set (nameProperty, getName());
    set (sourceProperty, file.getFullPathName());
    set (startProperty, getPosition().start);
    set (endProperty, getPosition().end);
    set (offsetProperty, offset);
    set (speedProperty, speed.load());
    set (stretchModeProperty, mode.load());
    set (reversedProperty, reversed.load());
    set (loopsProperty, loops.load());
    // The raw pair is saved, not getLoopRange(): a stored length of 0 keeps meaning the default
    // range, which follows the speed and the file's length after a reload.
    double storedStart = 0.0, storedLength = 0.0;
    loop.tryRead (storedStart, storedLength);
    set (loopStartProperty, storedStart);
    set (loopLengthProperty, storedLength);
    set (gainDbProperty, gainDb.load());
    set (muteProperty, muted.load());
    set (autoTempoProperty, autoTempo);
    set (autoPitchProperty, autoPitch);
    set (proxyProperty, usesProxy);
    if (auto* owner = getTrack())
        if (auto* edit = owner->getEdit())
            edit->markChanged();
}

double WaveAudioClip::getSourceLength() const noexcept
{
    return audio != nullptr ? audio->getLengthInSeconds() : 0.0;
}

TimeRange WaveAudioClip::getLoopRange() const noexcept
{
    double start = 0.0, length = 0.0;
    loop.tryRead (start, length);   // this thread is the writer: never mid-write
    if (length > 0.0)
        return { start, start + length };
    // The default range covers the whole file in timeline seconds: a 10 s file at speed 2 gives
    // [0, 5).
    return { 0.0, getSourceLength() / speed.load() };
}

double WaveAudioClip::getLengthOnTimeline() const noexcept
{
    // While looping, the stored end plays no part, here or in localTime: three loops of a 2 s
    // range last 6 s wherever the position ends.
    if (isLooping())
        return getLoopLength() * getNumberOfLoops();
    return getPosition().getLength();
}

void WaveAudioClip::setSpeedRatio (double newSpeed)
{
    // Zero, negative and non-finite speeds leave the old one in place; others are clamped, so 500
    // becomes 100.
    if (! std::isfinite (newSpeed) || newSpeed <= 0.0)
        return;
    speed = juce::jlimit (0.01, 100.0, newSpeed);
    writeState();
}

void WaveAudioClip::setAutoTempo (bool b)
{
    autoTempo = b;
    writeState();
}

void WaveAudioClip::setAutoPitch (bool b)
{
    autoPitch = b;
    writeState();
}

void WaveAudioClip::setTimeStretchMode (TimeStretcher::Mode m)
{
    // Stored before any preparation: a block that runs in between finds the stretcher unprepared
    // and resamples.
    mode = (int) m;
    writeState();

    // A clip that a live plan already plays was prepared without SoundTouch. Prepare it now, with
    // the context off the device meanwhile, so that no block runs the clip while it changes.
    if (planUseCount == 0 || preparedRate <= 0.0 || ! usesStretcher ((int) m) || stretcher.isPrepared())
        return;
    auto* track = getTrack();
    auto* edit = track != nullptr ? track->getEdit() : nullptr;
    auto* context = edit != nullptr ? edit->getTransport().getCurrentPlaybackContext() : nullptr;
    if (context == nullptr)
        return;
    auto& devices = edit->engine.getDeviceManager();
    // A context that was not attached is left that way; only one taken off here goes back on.
    const bool wasAttached = devices.detachContext (*context);
    prepareToPlay (preparedRate, preparedBlockSize);
    if (wasAttached)
        devices.attachContext (*context);
}

void WaveAudioClip::setUsesProxy (bool b)
{
    usesProxy = b;
    writeState();
}

void WaveAudioClip::setIsReversed (bool b)
{
    reversed = b;
    writeState();
}

void WaveAudioClip::setNumberOfLoops (int n)
{
    loops = juce::jlimit (0, 1 << 20, n);
    writeState();
}

void WaveAudioClip::setLoopRange (TimeRange range)
{
    if (! std::isfinite (range.start) || ! std::isfinite (range.end))
        return;
    // A start below 0 is cut off, not shifted: {-1, 3} becomes start 0, length 3. A reversed range
    // such as {5, 2} gets length 0 and so selects the default range.
    const auto start = std::max (0.0, range.start);
    loop.write (start, std::max (0.0, range.end - start));
    writeState();
}

void WaveAudioClip::setGainDB (float db)
{
    if (! std::isfinite (db))
        return;
    gainDb = juce::jlimit (-100.0f, 24.0f, db);
    writeState();
}

void WaveAudioClip::setMuted (bool b)
{
    muted = b;
    writeState();
}

void WaveAudioClip::prepareToPlay (double sampleRate, int maxBlockSize)
{
    // Kept even when the clip only resamples, so that setTimeStretchMode can prepare the stretcher
    // later with the same values.
    preparedRate = sampleRate;
    preparedBlockSize = maxBlockSize;
    // A negative expected time makes the first block count as a jump, which restarts the
    // stretcher.
    expectedTime = -1.0;
    // Holds the larger of one feed pass and one output block, as interleaved stereo: a block size
    // of 64 gives 512 floats, 480 gives 960. Sized here so that the audio thread does not allocate
    // it.
    interleaved.assign ((size_t) (std::max (stretchFeedFrames, maxBlockSize) * 2), 0.0f);
    // Priming SoundTouch costs real message-thread time: only clips that play through it pay.
    if (audio != nullptr && usesStretcher (mode.load()))
        stretcher.prepare (audio->sampleRate, sampleRate, speed.load(), maxBlockSize);
}

// Real-time: [audio] -----------------------------------------------------------------------------
TimeRange WaveAudioClip::loopRangeForBlock (double speedRatio, const DecodedAudio& source) noexcept
{
    // A write under way keeps the last whole range for this block; the next block sees the new one.
    loop.tryRead (blockLoopStart, blockLoopLength);
    // With length 0 the default range is built from the speed the caller has already loaded, so
    // range and sample positions agree even if the speed is set during the block.
    if (blockLoopLength > 0.0)
        return { blockLoopStart, blockLoopStart + blockLoopLength };
    return { 0.0, source.getLengthInSeconds() / speedRatio };
}

// Both ends are half-open: the clip sounds at its start and is silent at its end. With start 4,
// range [1, 3), offset 0.5 and three loops, t = 7 gives rel = 3, below the 6 s total, and u = 1 +
// fmod(3.5, 2) = 2.5. Without loops the same t gives u = 3.5, if the clip is longer than 3 s.
bool WaveAudioClip::localTime (double t, double& u, TimeRange range, int numLoops) const noexcept
{
    const auto rel = t - getPosition().start;
    if (rel < 0.0)
        return false;
    if (numLoops > 0)
    {
        const auto length = range.getLength();
        // Written as a negated test so that a NaN length is refused along with zero, before fmod
        // divides by it.
        if (! (length > 0.0) || rel >= length * numLoops)
            return false;
        u = range.start + std::fmod (rel + offset, length);
        return true;
    }
    if (rel >= getPosition().getLength())
        return false;
    u = rel + offset;
    return true;
}

void WaveAudioClip::renderBlock (const ClipBlock& block, const void*) noexcept
{
    const auto source = audio;   // the clip holds it; a new one only arrives on the message thread
    if (source == nullptr || block.audio == nullptr || block.sampleRate <= 0.0)
        return;
    // Half a sample of tolerance absorbs rounding in the block times. After 480 frames from 2.0 s
    // at 48000 Hz the next block is due at 2.01 s; any other time counts as a jump.
    const bool continuous = expectedTime >= 0.0 && std::abs (block.time - expectedTime) < 0.5 / block.sampleRate;
    expectedTime = block.time + block.numSamples / block.sampleRate;
    if (muted.load())
    {
        // The stretcher is not fed while muted, so the first block after unmuting must count as a
        // jump.
        expectedTime = -1.0;
        return;
    }
    const auto gain = (double) juce::Decibels::decibelsToGain (gainDb.load(), -100.0f);
    // If the stretcher is unprepared, or the block is larger than the scratch buffer was sized
    // for, the block is resampled instead.
    if (usesStretcher (mode.load()))
        if (stretcher.isPrepared() && (int) interleaved.size() >= block.numSamples * 2)
            return renderStretched (block, *source, gain, continuous);
    renderResampled (block, *source, gain);
}

void WaveAudioClip::renderResampled (const ClipBlock& block, const DecodedAudio& source, double gain) noexcept
{
    // Settings are loaded once, so a change from the message thread cannot split a block between
    // two speeds or directions.
    const auto s = speed.load();
    const bool backwards = reversed.load();
    const auto range = loopRangeForBlock (s, source);
    const int numLoops = loops.load();
    const auto length = source.getLengthInSeconds();
    const int frames = source.samples.getNumSamples();
    const float* in[2] = { source.samples.getReadPointer (0), source.samples.getReadPointer (1) };
    float* out[2] = { block.audio->getWritePointer (0), block.audio->getWritePointer (1) };

    for (int i = 0; i < block.numSamples; ++i)
    {
        double u = 0.0;
        if (! localTime (block.time + i / block.sampleRate, u, range, numLoops))
            continue;
        // Timeline seconds become file seconds here: at speed 2, u = 1.5 reads a 10 s file at 3 s,
        // or at 7 s when reversed.
        const auto sourceTime = backwards ? length - u * s : u * s;
        const auto position = sourceTime * source.sampleRate;
        // The clip may reach past its file; there it adds nothing, and cubic is not called for an
        // empty file.
        if (position < 0.0 || position >= frames)
            continue;
        // Added, not assigned, so that what is already in the buffer stays in the mix.
        out[0][i] += (float) (gain * cubic (in[0], frames, position));
        out[1][i] += (float) (gain * cubic (in[1], frames, position));
    }
}

// Feeds source frames in playing order and lets the stretcher apply the speed, so the read
// position moves one frame per step at any speed. feedPosition, stretchDiscard and the stretch
// fields carry over between blocks; localTime decides only whether an output sample is heard.
void WaveAudioClip::renderStretched (const ClipBlock& block, const DecodedAudio& source, double gain, bool continuous) noexcept
{
    const auto s = speed.load();
    const bool backwards = reversed.load();
    const auto range = loopRangeForBlock (s, source);
    const int numLoops = loops.load();
    const bool looping = numLoops > 0;

    double u = 0.0;
    const bool active = localTime (block.time, u, range, numLoops);
    if (! active)
    {
        // No real speed is 0, so the comparison below fails at the next active block and forces a
        // restart.
        stretchSpeed = 0.0;   // start afresh when the clip sounds again
        return;
    }

    // Restart the stretcher at a jump, at the clip's start, and when the speed or the loop moved:
    // the feed then begins at the current place.
    if (! continuous || s != stretchSpeed || backwards != stretchReversed || range.start != stretchLoopStart
        || range.getLength() != stretchLoopLength)
    {
        stretcher.clear();
        stretcher.setTempo (s);
        stretchSpeed = s;
        stretchReversed = backwards;
        stretchLoopStart = range.start;
        stretchLoopLength = range.getLength();
        // Feed from earlier by the stretcher's lead plus its start-up stretch, which is thrown
        // away, so the kept output is in time. Looping, the early part comes from the loop's tail.
        const auto earlyFrames = stretcher.getLeadFrames() + stretcher.getStartUpFrames();
        // With u = 2, 4800 early frames at 48000 Hz, speed 1.5 and a 44100 Hz file, the feed
        // begins at 1.9 * 1.5 * 44100 = 125685. At u = 0 it begins at -6615, and the frames before
        // the file are fed as silence.
        feedPosition = (u - earlyFrames / block.sampleRate) * s * source.sampleRate;
        const auto loopFrames = range.getLength() * s * source.sampleRate;
        // Moves an early start into the loop's tail: for loop frames 44100 to 132300, a start at
        // 40000 becomes 128200.
        if (looping && loopFrames > 0.0)
            while (feedPosition < range.start * s * source.sampleRate)
                feedPosition += loopFrames;
        stretchDiscard = stretcher.getStartUpFrames();
    }

    const int frames = source.samples.getNumSamples();
    const float* in[2] = { source.samples.getReadPointer (0), source.samples.getReadPointer (1) };
    const auto loopStartFrames = range.start * s * source.sampleRate;
    const auto loopEndFrames = range.end * s * source.sampleRate;
    auto* scratch = interleaved.data();

    // The output to be thrown away must be ready on top of the block itself. The guard bounds the
    // work if the stretcher yields too little.
    for (int guard = 0; stretcher.getNumReady() < block.numSamples + stretchDiscard && guard < 4096; ++guard)
    {
        for (int k = 0; k < stretchFeedFrames; ++k)
        {
            const auto position = backwards ? frames - feedPosition : feedPosition;
            // Rounds to the nearest frame; feedPosition keeps its fraction.
            const int index = (int) std::floor (position + 0.5);
            const bool inside = index >= 0 && index < frames;
            scratch[2 * k] = inside ? in[0][index] : 0.0f;
            scratch[2 * k + 1] = inside ? in[1][index] : 0.0f;
            feedPosition += 1.0;
            // The overshoot carries over the wrap, so a loop of fractional length does not drift:
            // with loop frames 44100 to 132300, 132300.4 continues at 44100.4.
            if (looping && feedPosition >= loopEndFrames && loopEndFrames > loopStartFrames)
                feedPosition = loopStartFrames + std::fmod (feedPosition - loopEndFrames, loopEndFrames - loopStartFrames);
        }
        stretcher.putSamples (scratch, stretchFeedFrames);
    }

    // Dropped in pieces that fit the scratch buffer; what remains is carried into the next block.
    while (stretchDiscard > 0)
    {
        const int dropped = stretcher.receiveSamples (scratch, std::min (stretchDiscard, (int) interleaved.size() / 2));
        if (dropped <= 0)
            break;
        stretchDiscard -= dropped;
    }
    // This may be fewer than asked for; the rest of the block then keeps what it held.
    const int got = stretcher.receiveSamples (scratch, block.numSamples);
    float* out[2] = { block.audio->getWritePointer (0), block.audio->getWritePointer (1) };
    for (int i = 0; i < got; ++i)
    {
        double ui = 0.0;
        if (! localTime (block.time + i / block.sampleRate, ui, range, numLoops))
            continue;   // outside the clip within this block
        out[0][i] += (float) (gain * scratch[2 * i]);
        out[1][i] += (float) (gain * scratch[2 * i + 1]);
    }
}
} // namespace zarpo::engine

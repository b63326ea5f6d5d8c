/*
 * Holds one audio file as a loop measured in beats and moves up to four playheads through it.
 * Loading goes through audioFiles, which provides a working copy and its facts; the durations are
 * taken from those facts before the file, thumbnail and name follow. On the clock, process first
 * applies waiting lane commands at a beat change and then moves the enabled lanes inside the
 * region given by getLoopRegion. getState and setState carry the settings and the audio, but
 * neither lane positions nor waiting commands.
 */
#include "composition/Waveform.h"

#include "composition/AudioNodeFields.h"
#include "composition/NodeAudio.h"
#include "core/Logger.h"
#include "engine/OutsideText.h"

#include <cmath>

namespace zarpo
{
namespace
{
// Samples searched on each side of the position. The best distance starts one above this, so a
// crossing exactly this far away still counts.
constexpr int zeroCrossingReach = 1024;

using engine::outsidetext::readFiniteNumber;
using engine::outsidetext::readFiniteFloat;

using audionodefields::readInt;

bool readBool (const juce::ValueTree& tree, const juce::Identifier& key, bool fallback)
{
    // A missing property converts to false, so it has to be told apart from a saved false before
    // the fallback can apply.
    return tree.hasProperty (key) ? (bool) tree[key] : fallback;
}
} // namespace

Waveform::Waveform() : CompositionNode (Type::Waveform)
{
    name = "Waveform";
    addModulatableParam ("gain", "Gain", 0.0f, 2.0f, 1.0f);
    // Only the first lane starts enabled; setState uses the same default for a lane without a
    // saved flag.
    lanes[0].enabled = true;
}

Waveform::~Waveform() = default;

Waveform::LoopRegion Waveform::getLoopRegion() const noexcept
{
    // length is read once, so both ends and the fallback span agree even if the editor changes it
    // meanwhile.
    const double len = length;
    const double sampleEndBeats = sampleEnd < 0.0 ? len : (double) sampleEnd;
    const double loopEndBeats = loopEnd < 0.0 ? len : (double) loopEnd;
    LoopRegion region;
    region.start = loopStart;
    region.end = std::min (sampleEndBeats, loopEndBeats);
    region.span = region.end - region.start;
    // The negated test also catches NaN. Only span changes here, not end: with start 8, end 8 and
    // length 16, a forward lane runs from 8 up to 24 and then returns to 8.
    if (! (region.span > 0.0))
        region.span = len;
    return region;
}

// Real-time: [clock] -----------------------------------------------------------------------------
void Waveform::process (double deltaBeats) noexcept
{
    const auto previous = beatCounter;
    beatCounter += deltaBeats;
    // Commands come before movement, so a lane started in this step already advances by the whole
    // deltaBeats, and a stopped one does not move again.
    applyPendingLaneChanges (previous, beatCounter);
    for (auto& lane : lanes)
        if (lane.enabled)
            processLane (lane, deltaBeats);
}

void Waveform::applyPendingLaneChanges (double previousCounter, double newCounter) noexcept
{
    // Going from 3.9 to 4.1 passes a beat, from 4.1 to 4.3 does not. A step across several beats
    // applies the commands once.
    if (! (std::floor (newCounter) > std::floor (previousCounter)))
        return;
    for (auto& lane : lanes)
    {
        switch ((int) lane.pendingCommand)
        {
            case WavePlayheadLane::startAtNextBeat:
                lane.enabled = true;
                // A reverse lane starts here too; when looping, its first step falls below the
                // start and wraps to just before the end, as from 0 to 7.9 in a region of 0 to 8.
                lane.position = (double) loopStart;
                lane.pendingCommand = WavePlayheadLane::noCommand;
                break;
            case WavePlayheadLane::stopAtNextBeat:
                lane.enabled = false;
                lane.pendingCommand = WavePlayheadLane::noCommand;
                break;
            default:
                break;
        }
    }
}

void Waveform::processLane (WavePlayheadLane& lane, double deltaBeats) const noexcept
{
    const auto region = getLoopRegion();
    // Without a positive span (a zero-length file) there is nowhere to wrap to: the lane holds.
    if (! (region.span > 0.0) || ! std::isfinite (region.span))
        return;

    // The work is done on a local copy and stored once at the end, so the editor never sees a
    // position halfway through wrapping.
    double position = lane.position;
    const double step = (double) lane.speedRatio * deltaBeats;
    if (lane.direction == 0)
        position += step;
    else if (lane.direction == 1)
        position -= step;

    // A lane that does not loop is stored as it is, even beyond the region; getLaneVisualStates
    // limits the value it shows.
    if (lane.looping)
    {
        // Infinity or NaN would survive the arithmetic below, so the lane starts again at the
        // region's start.
        if (! std::isfinite (position))
            position = region.start;
        // The repeated subtraction and addition, done by division so no value can stall the clock.
        if (position >= region.end)
        {
            // With a region of 4 to 8, position 17 is 9 past the end: floor (9 / 4) + 1 is 3
            // spans, which gives 5. The added 1 sends a position exactly on the end back to the
            // start.
            position -= (std::floor ((position - region.end) / region.span) + 1.0) * region.span;
            // Rounding in the division can leave the position on the end, which is outside the
            // region.
            if (position >= region.end)
                position -= region.span;
        }
        // This is tested after the upper wrap, not instead of it, because a fallback span longer
        // than end - start can carry the position below the start.
        if (position < region.start)
        {
            // With a region of 4 to 8, position -3 is 7 below the start: ceil (7 / 4) is 2 spans,
            // which gives 5.
            position += std::ceil ((region.start - position) / region.span) * region.span;
            if (position < region.start)
                position += region.span;
        }
        // A huge finite position divided by a small span can overflow, so the result needs its own
        // check.
        if (! std::isfinite (position))
            position = region.start;
    }
    lane.position = position;
}

void Waveform::reset() noexcept
{
    // With the counter at 0, a command given after a reset waits until the counter reaches 1. The
    // enabled flags stay as they are.
    beatCounter = 0.0;
    for (auto& lane : lanes)
    {
        lane.pendingCommand = WavePlayheadLane::noCommand;
        lane.position = (double) loopStart;
    }
}

//==============================================================================
std::array<double, Waveform::numLanes> Waveform::getLaneVisualStates() const
{
    std::array<double, numLanes> states {};
    const double len = length;
    for (size_t i = 0; i < states.size(); ++i)
        if (lanes[i].enabled && len > 0.0)
            states[i] = juce::jlimit (0.0, 1.0, (double) lanes[i].position / len);
    return states;
}

void Waveform::snapBeatLength (double tempoBpm)
{
    // The calculation starts from the audio's real duration, not from length, so snapping again at
    // another tempo does not build on earlier rounding.
    if (const double beats = audionodefields::snappedLoopBeats (lengthInSeconds, tempoBpm); beats > 0.0)
        length = beats;
}

bool Waveform::isShorterThanShortestLoop (double tempoBpm) const noexcept
{
    // Keeps rounding from making an exact four-beat loop count as short: 2 s at 120 BPM is 4 beats
    // and passes, while 1.5 s is 3 beats and is shorter.
    constexpr double tolerance = 1.0e-9;
    return lengthInSeconds > 0.0 && tempoBpm > 0.0 && tempoBpm / 60.0 * lengthInSeconds < shortestLoopBeats - tolerance;
}

double Waveform::findNearestZeroCrossing (double beatPosition) const
{
    const double len = length;
    if (! (lengthInSeconds > 0.0) || ! (len > 0.0) || ! audioFile.existsAsFile())
        return beatPosition;
    auto& formats = const_cast<NodeAudioFile&> (audioFiles).getFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (audioFile));
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return beatPosition;

    const auto total = reader->lengthInSamples;
    // The whole file spans length beats, whatever the tempo: in a 16-beat loop of 352,800 samples,
    // beat 4 is sample 88,200.
    const double scaled = beatPosition / len * (double) total;
    if (! std::isfinite (scaled))
        return beatPosition;
    // Converting a double outside the 64-bit range to an integer is undefined, so it is limited
    // first.
    auto centre = (juce::int64) juce::jlimit (-9.0e18, 9.0e18, scaled);
    juce::int64 from = 0, to = 0;
    // A position before the file is searched from sample 0 onwards, and one past the end from the
    // last sample backwards.
    if (centre < 0)
    {
        centre = 0;
        to = std::min<juce::int64> (zeroCrossingReach + 1, total);
    }
    else
    {
        centre = std::min (centre, total - 1);
        from = std::max<juce::int64> (0, centre - zeroCrossingReach);
        to = std::min (centre + zeroCrossingReach + 1, total);
    }
    const int count = (int) (to - from);
    // A sign change needs two neighbouring samples.
    if (count < 2)
        return beatPosition;

    juce::AudioBuffer<float> window ((int) std::max (1u, reader->numChannels), count);
    reader->read (&window, 0, count, from, true, reader->numChannels > 1);
    const float* x = window.getReadPointer (0);

    juce::int64 best = -1, bestDistance = zeroCrossingReach + 1;
    for (int j = 0; j + 1 < count; ++j)
    {
        // Counts a sign change in either direction or a sample that is almost zero. The result is
        // the first sample of the pair, so the window's last sample serves only as a partner.
        const bool crossing = (x[j] >= 0.0f && x[j + 1] < 0.0f) || (x[j] < 0.0f && x[j + 1] >= 0.0f)
                              || std::abs (x[j]) < 0.000001f;
        if (! crossing)
            continue;
        // from + j is the sample's place in the file. The strict comparison below gives a tie to
        // the earlier sample.
        const auto distance = std::abs (from + j - centre);
        if (distance < bestDistance)
        {
            best = from + j;
            bestDistance = distance;
        }
    }
    if (best < 0)
        return beatPosition;
    return (double) best / (double) total * len;
}

void Waveform::createThumbnailFromFile (const juce::File& file)
{
    audioFiles.createThumbnail (file);
}

//==============================================================================
void Waveform::applyFacts (const NodeAudioFile::Facts& facts)
{
    lengthInSeconds = facts.lengthInSeconds;
    numChannels = facts.numChannels;
    audioSampleRate = facts.sampleRate;
    // Two beats per second, as at 120 BPM, so 8 s gives 16 beats; snapBeatLength replaces this for
    // a given tempo.
    length = lengthInSeconds * 2.0;
}

void Waveform::loadAudioFile (const juce::File& source)
{
    juce::MemoryBlock bytes;
    if (! NodeAudioFile::readSourceBytes (source, "loadAudioFile", bytes))
        return;

    const auto workingName = NodeAudioFile::workingNameFor (source);
    const auto written = nodeaudio::writeWorkingCopy (workingName, bytes);
    // This path serves the log lines only; the node itself takes written.file.
    const auto copy = written.file != juce::File() ? written.file : nodeaudio::getWorkingFolder().getChildFile (workingName);
    ZARPO_LOG (LogLevel::Info, "loadAudioFile: src=%s dst=%s dstSize=%lld", source.getFullPathName().toRawUTF8(),
               copy.getFullPathName().toRawUTF8(), (long long) copy.getSize());

    // The node keeps the audio it had when the new copy cannot be read.
    const auto facts = audioFiles.adoptCopy (written);
    if (! facts.has_value())
    {
        ZARPO_LOG (LogLevel::Warn, "loadAudioFile: failed to create reader for %s", copy.getFullPathName().toRawUTF8());
        return;
    }
    applyFacts (*facts);
    ZARPO_LOG (LogLevel::Info, "loadAudioFile: lengthSec=%.3f channels=%d sampleRate=%.0f lengthBeats=%.1f",
               lengthInSeconds, numChannels, audioSampleRate, (double) length);

    audioFile = written.file;
    createThumbnailFromFile (audioFile);
    // The audio no longer comes from a clip; a kept id would let restorePresetAudio put the old
    // clip back over it.
    presetWaveId.clear();
    name = source.getFileNameWithoutExtension();
}

void Waveform::loadFromMemory (const void* data, int numBytes, const juce::String& clipName)
{
    // Without a result the node keeps its audio, lengths and name. presetWaveId is left to the
    // caller in either case.
    const auto copy = audioFiles.copyClip (data, numBytes, clipName);
    if (! copy.has_value())
        return;
    applyFacts (copy->facts);
    audioFile = copy->file;
    createThumbnailFromFile (audioFile);
    name = clipName;
}

//==============================================================================
juce::ValueTree Waveform::getState() const
{
    auto tree = CompositionNode::getState();
    tree.setProperty ("nodeType", "Waveform", nullptr);
    audionodefields::write (tree, { length, lengthInSeconds, numChannels, audioSampleRate });
    tree.setProperty ("sampleStart", sampleStart, nullptr);
    tree.setProperty ("sampleEnd", (double) sampleEnd, nullptr);
    tree.setProperty ("loopStart", (double) loopStart, nullptr);
    tree.setProperty ("loopEnd", (double) loopEnd, nullptr);
    tree.setProperty ("outputRouting", outputRouting, nullptr);
    tree.setProperty ("timeStretchMode", timeStretchMode, nullptr);
    tree.setProperty ("presetWaveId", presetWaveId, nullptr);

    // Lanes are saved by order, without an index, so setState matches them by place.
    juce::ValueTree laneTrees ("WaveLanes");
    for (const auto& lane : lanes)
    {
        juce::ValueTree laneTree ("WaveLane");
        laneTree.setProperty ("enabled", (bool) lane.enabled, nullptr);
        laneTree.setProperty ("speedRatio", (double) lane.speedRatio, nullptr);
        laneTree.setProperty ("direction", (int) lane.direction, nullptr);
        laneTree.setProperty ("gainScale", (double) lane.gainScale, nullptr);
        laneTree.setProperty ("looping", (bool) lane.looping, nullptr);
        laneTrees.appendChild (laneTree, nullptr);
    }
    tree.appendChild (laneTrees, nullptr);

    audioFiles.embedAudio (tree, audioFile, presetWaveId, name);
    return tree;
}

void Waveform::setState (const juce::ValueTree& tree)
{
    CompositionNode::setState (tree);

    const auto format = audionodefields::read (tree);
    length = format.length;
    lengthInSeconds = format.lengthInSeconds;
    numChannels = format.numChannels;
    audioSampleRate = format.audioSampleRate;
    // The defaults for missing values, start 0 and end -1, select the whole length.
    sampleStart = readFiniteNumber (tree, "sampleStart", 0.0);
    sampleEnd = readFiniteNumber (tree, "sampleEnd", -1.0);
    loopStart = readFiniteNumber (tree, "loopStart", 0.0);
    loopEnd = readFiniteNumber (tree, "loopEnd", -1.0);
    outputRouting = readInt (tree, "outputRouting", 0);
    timeStretchMode = readInt (tree, "timeStretchMode", 0);
    presetWaveId = tree.getProperty ("presetWaveId", juce::String()).toString();

    // Extra saved lanes are ignored. Lanes without a saved entry keep their current settings, as
    // do all four when the list is missing.
    const auto laneTrees = tree.getChildWithName ("WaveLanes");
    if (laneTrees.isValid())
        for (int i = 0; i < std::min (numLanes, laneTrees.getNumChildren()); ++i)
        {
            const auto laneTree = laneTrees.getChild (i);
            auto& lane = lanes[(size_t) i];
            lane.enabled = readBool (laneTree, "enabled", i == 0);
            lane.speedRatio = readFiniteFloat (laneTree, "speedRatio", 1.0);
            lane.direction = readInt (laneTree, "direction", 0);
            lane.gainScale = readFiniteFloat (laneTree, "gainScale", 1.0);
            lane.looping = readBool (laneTree, "looping", true);
        }

    // presetWaveId has to be read before this call, which takes it as an argument.
    const auto savedCopy = audioFiles.restoreEmbedded (tree, presetWaveId, "Waveform", name);
    if (savedCopy == juce::File())
        return;
    // applyFacts is not called here, because it would replace the saved length, perhaps already
    // snapped to a tempo, with twice the seconds.
    audioFile = savedCopy;
    createThumbnailFromFile (audioFile);
}
} // namespace zarpo

#pragma once

#include <atomic>
#include <optional>

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/EngineTypes.h"

namespace zarpo::engine
{
class Edit;
struct RenderFeed;

/** Offline render of an edit, or of some of its tracks, to a WAV file, on the calling thread and as
    fast as the machine allows. Refused while the edit's playback context is allocated.

    Which tracks sound: tracksToDo, plus every track that feeds (through outputs, transitively) a
    track of tracksWithFeeders, which defaults to tracksToDo. A rendered track whose destination
    is outside the set plays into the file; sends to a bus whose return is outside the set are
    lost; device inputs are silent; muted tracks are silent. */
struct Renderer
{
    struct Parameters
    {
        Edit* edit = nullptr;
        juce::File destFile;
        TimeRange time;                                     // seconds
        juce::BigInteger tracksToDo;                        // bits over edit.getAllTracks()
        std::optional<juce::BigInteger> tracksWithFeeders;  // default: tracksToDo
        bool usePlugins = true;
        double sampleRate = 0.0;                            // 0: the device's (44100 without one)
        int blockSize = 0;                                  // 0: the device's (512 without one)
        int bitDepth = 24;
        std::atomic<bool>* shouldCancel = nullptr;
        std::atomic<float>* progress = nullptr;             // 0..1
        RenderFeed* feed = nullptr;                         // not owned; plays along when set
    };

    /** Writes exactly round((end - start) * rate) stereo frames. False, with no file left behind,
        on refusal, cancel or failure. [msg, export] */
    static bool renderToFile (const Parameters&);

    /** The positional form: the task description, ACID flag and clip list are ignored, and the
        render always runs on the calling thread (useThread must be false). */
    static bool renderToFile (const juce::String& taskDescription, const juce::File&, Edit&, TimeRange,
                              const juce::BigInteger& tracksToDo, bool usePlugins = true, bool useACID = false,
                              const juce::Array<void*>& clips = {}, bool useThread = false);

    /** The tracks that sound for the two sets, as bits over the edit's tracks. [msg, export] */
    static juce::BigInteger findTracksToRender (Edit&, const juce::BigInteger& tracksToDo,
                                                const juce::BigInteger& tracksWithFeeders);
};
} // namespace zarpo::engine

#pragma once

#include <functional>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include "composition/YouTubeLoop.h"

namespace zarpo
{
class ChildProcessRunner;

/** Turns a video link, a few search words or nothing at all into a loop WAV file, through the
    outside downloader yt-dlp. One request per slicer, on its own worker thread; progress texts and
    the one result reach the message thread through the callbacks.
*/
class YouTubeSlicer : public juce::Thread
{
public:
    struct Result
    {
        bool success = false;
        juce::String error; // one of the failure texts; empty on success
        juce::File file;    // the written loop; empty on failure
        juce::String title; // as the downloader reported it; empty on failure
    };

    /** Where videos are recognised and looked up, and how long the downloader may take. */
    struct Settings
    {
        juce::String siteDomain = "youtube.com";
        juce::String shortLinkDomain = "youtu.be";
        juce::String watchPageHost = "https://www.youtube.com"; // the watch page is host + "/watch?v=" + id
        int infoTimeoutMs = 45'000;
        int infoPollMs = 50;
        int downloadTimeoutMs = 300'000;
        int downloadPollMs = 250;
        juce::String searchPath; // PATH-style folders for the downloader; empty: this program's PATH
    };

    YouTubeSlicer();                       // [msg]
    explicit YouTubeSlicer (Settings);     // [msg]

    /** Asks the worker to exit and waits up to 2,000 ms. A request stopped so delivers nothing, and
        the downloader it was running is killed. [msg] */
    ~YouTubeSlicer() override;

    /** Starts the one request of this slicer. lengthBeats and bpm above 0; onComplete not empty,
        onStatus may be. Both are called on the message thread only. [msg] */
    void startSlice (const juce::String& input, double lengthBeats, double bpm,
                     std::function<void (const Result&)> onComplete,
                     std::function<void (const juce::String&)> onStatus);

private:
    struct ResolvedVideo
    {
        juce::String videoId; // empty when no video was found
        juce::String title;   // or a failure message when no video was found
    };

    // Worker thread only ------------------------------------------------------------------------
    void run() override;
    ResolvedVideo resolveVideo (const juce::String& text);
    juce::File downloadAudio (const juce::String& videoId);
    bool startYtDlpProcess (ChildProcessRunner&, const juce::StringArray& arguments);
    juce::String runYtDlp (const juce::StringArray& arguments);
    juce::File runYtDlpDownload (const juce::StringArray& arguments, const juce::File& target);
    juce::File ensureYtDlp();
    juce::String lookupFailureText (const juce::String& nothingFound) const;
    youtubeloop::DecodedAudio decodeAudio (const juce::File&);
    juce::AudioBuffer<float> sliceAndConcatenate (const juce::AudioBuffer<float>&, double sampleRate, double seconds);
    juce::File writeWav (const juce::AudioBuffer<float>&, double sampleRate, const juce::String& videoId);
    juce::String watchPageAddress (const juce::String& videoId) const;
    void deliverFailure (const juce::String& error);
    void deliver (const Result&);

    // Worker thread; guarded by statusLock.
    void setStatus (const juce::String& text);

    const Settings settings;
    // written by startSlice before the worker starts, then only read by it
    juce::String input;
    double lengthBeats = 4.0;
    double bpm = 120.0;
    std::function<void (const Result&)> onComplete;
    std::function<void (const juce::String&)> onStatus;
    // worker only (cleared before it starts)
    juce::String lastError;
    bool lastLookupTimedOut = false; // the last lookup was killed at its time-out
    juce::String lastLookupOutput;   // what the last lookup printed
    // shared: guards lastStatus and the reading of onStatus
    juce::CriticalSection statusLock;
    juce::String lastStatus;
};
} // namespace zarpo

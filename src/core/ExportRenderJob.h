#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace zarpo
{
class SongRender;
class ZarpoProject;

namespace engine
{
class AudioTrack;
class Edit;
} // namespace engine

/** One mixer track that gets a file of its own in a multitrack export. */
struct ExportTrackInfo
{
    engine::AudioTrack* track = nullptr;   // not owned
    juce::String name;                     // file-safe, numbered when it repeats
    int number = 0;                        // 1 for the first track, the two-digit file prefix
};

/** One arrangement section of a per-section export, in seconds from the start of the edit. */
struct ExportSection
{
    juce::String name;
    double startSeconds = 0.0;
    double endSeconds = 0.0;
};

/** The work of one audio export: renders the WAV files the scope and output ask for and converts
    mixes to MP3. A song (song mode with sections) is played along from its start for each file
    (SongRender) and the live project put back afterwards; otherwise the graph is pre-rendered once
    into temporary MIDI clips, removed again at the end. A cancel ends the render that is running
    within a block; no partial file stays. [export] */
class ExportRenderJob
{
public:
    struct Setup
    {
        ZarpoProject* project = nullptr;   // not owned
        engine::Edit* edit = nullptr;      // not owned
        int scope = 0, trackOutput = 0;
        bool exportMp3 = false, includeBusFx = false, includeMasteringChain = false;
        double renderLengthSeconds = 0.0;
        juce::File exportFolder;
        juce::String baseName;             // as entered; made file-safe here
        juce::String nameTag;
        std::vector<ExportTrackInfo> tracks;
        int totalSteps = 1;
        std::vector<ExportSection> sections;   // scope 1 only
    };

    explicit ExportRenderJob (Setup setup);
    ~ExportRenderJob();

    /** The export; progress goes to onProgress, a cancel is read from the flag. */
    void run();

    /** Called before the work of each step with step / total steps and the step's text. */
    std::function<void (double progress, const juce::String& status)> onProgress;
    /** Replaces the WAV-to-MP3 step (tests make it fail); empty: the LAME encoder. */
    std::function<bool (const juce::File& wav, const juce::File& mp3)> convertToMp3;

    /** Set from any thread; the run and the render that is running stop at the next block. [any] */
    std::atomic<bool> cancelRequested { false };

    /** True once a WAV render or a section MP3 mix succeeded. */
    bool succeeded() const noexcept { return success; }
    /** True when an MP3 conversion failed (its WAV stays). */
    bool mp3Failed() const noexcept { return mp3Failure; }
    const Setup& getSetup() const noexcept { return setup; }
    /** The mix WAV of the whole range once named. */
    const juce::File& getMixFile() const noexcept { return mixFile; }

private:
    void step (int k, const juce::String& text);
    bool shouldStop() const noexcept { return cancelRequested.load(); }
    bool render (const juce::File& target, double startSeconds, double endSeconds, const juce::BigInteger& tracks,
                 const juce::BigInteger* feeders);
    bool convert (const juce::File& wav, const juce::File& mp3);
    int trackIndex (const engine::AudioTrack* track) const;
    juce::BigInteger trackSet (int index) const;
    juce::String mixName (const juce::String& prefix) const;
    juce::String trackFileName (const ExportTrackInfo& track) const;

    void renderWholeMixed();
    void renderWholePerTrack();
    void renderSectionsMixed();
    void renderSectionsPerTrack();

    Setup setup;
    std::unique_ptr<SongRender> song;
    juce::String base;
    juce::Array<engine::AudioTrack*> allTracks;
    juce::BigInteger everything, extras;
    juce::File mixFile;
    bool success = false;
    bool mp3Failure = false;
};
} // namespace zarpo

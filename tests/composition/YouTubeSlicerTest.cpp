/*
 * Runs YouTubeSlicer from input to written loop against shell scripts that play the downloader.
 * The fixture writes such a script into a temporary home and points the slicer's search path at
 * it; the script logs its arguments and process id, then acts as a search, a link lookup or a
 * download. SliceRun starts a request and collects its statuses and results, which arrive only
 * while the test dispatches messages on its own thread. Tests then compare the result, the status
 * order, the logged command lines and the files left behind. The last test uses the installed
 * tools and a loopback server instead.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include "composition/ChildProcessRunner.h"
#include "composition/YouTubeSlicer.h"
#include "support/TempHome.h"

using namespace zarpo;

namespace
{
// The tests compare whole texts, so a changed wording in the slicer must be changed here as well.
const juce::String unavailableText = "yt-dlp is unavailable. Install yt-dlp or make it available through `python3 -m yt_dlp` and try again.";
const juce::String ffmpegNamedText = "FFmpeg is required to convert the downloaded audio. Install ffmpeg and try again.";
const juce::String networkText = "Could not reach YouTube. Check your internet connection.";
const juce::String videoGoneText = "This video is unavailable. Try a different video.";
const juce::String downloadTimeoutText = "The download timed out. Try again or a different video.";
const juce::String noAudioText = "The download wrote no audio. Try a different video.";
const juce::String downloadFailedText = "Failed to download audio. Try a different video.";
const juce::String searchTimeoutText = "The search timed out. Check your internet connection and try again.";
const juce::String formatText = "Audio format not supported on this platform. Try a different video.";

/** What the stand-in downloader does; each text is a piece of shell run for one kind of call. */
struct StandIn
{
    juce::String label = "path";
    // The first line is no JSON, so a search passes only if the slicer skips lines it cannot parse
    // and takes its hits from the rest.
    juce::String onSearch = "printf '%s\\n' 'WARNING: not JSON' '{\"id\":\"first\",\"title\":\"First hit\"}' "
                            "'{\"id\":\"second\",\"title\":\"Second hit\"}'";
    // The title is the script's label, so a result's title tells which of several installed
    // scripts answered.
    juce::String onLink = "printf '{\"id\":\"linked\",\"title\":\"%s\"}\\n' \"$label\"";
    juce::String onDownload = "/bin/cat \"$here/source.wav\" > \"$out\"";
    bool asPythonModule = false;
};

void writeExecutable (const juce::File& file, const juce::String& text)
{
    // The managed copy's Tools folder may not exist yet, so the parent is made first.
    file.getParentDirectory().createDirectory();
    // The line break is given because JUCE would write carriage returns by default, and one after
    // "#!/bin/sh" would become part of the interpreter's name.
    file.replaceWithText (text, false, false, "\n");
    file.setExecutePermission (true);
}

void writeWav (const juce::File& file, int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, 0.5f * std::sin (0.01f * (float) i));
    // A FileOutputStream continues at the end of an existing file, so an old file has to go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    // The writer takes over the stream. Its destructor completes the WAV header and closes the
    // file, so the file is whole only once this function has returned.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, (unsigned int) channels, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, samples);
}

/** Dispatches messages until done() holds; false when nothing happened for two minutes. */
template <typename Done>
bool dispatchUntil (Done done)
{
    // The deadline is set once on entry; messages that arrive do not extend it.
    const auto giveUp = juce::Time::getMillisecondCounter() + 120'000;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > giveUp)
            return false;
        // Callbacks run inside this call, on the test's own thread, which is why the tests can
        // read the collected results without a lock.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    return true;
}

/** Dispatches every message posted before this call. */
void dispatchPending()
{
    bool reached = false;
    // Messages are delivered in the order they were posted, so when this one runs, the earlier
    // ones have run too.
    juce::MessageManager::callAsync ([&] { reached = true; });
    dispatchUntil ([&] { return reached; });
}

// Other texts may stand between the wanted ones, such as download sizes between "Downloading
// audio..." and "Decoding audio...". The index at points to the next wanted text and moves only on
// a match, so a text that comes too early does not count.
bool containsInOrder (const juce::StringArray& all, const juce::StringArray& wanted)
{
    int at = 0;
    for (const auto& text : all)
        if (at < wanted.size() && text == wanted[at])
            ++at;
    return at == wanted.size();
}

bool processIsGone (int pid)
{
    errno = 0;
    // Signal 0 delivers nothing and only asks whether the process exists. A killed child that
    // nobody has waited for still exists, so ESRCH proves that it was reaped as well.
    return ::kill (pid, 0) == -1 && errno == ESRCH;
}

void release (const juce::File& fifo)
{
    // Opening a fifo for writing blocks until a reader has it open, so this returns only after the
    // script has reached the matching read.
    const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY);
    ASSERT_GE (fd, 0);
    // The line break matters: the shell's read reports failure when input ends without one, and
    // the status of the last read in a download becomes the script's exit status.
    ASSERT_EQ (::write (fd, "go\n", 3), 3);
    ::close (fd);
}

/** One request watched from the message thread. */
struct SliceRun
{
    std::unique_ptr<YouTubeSlicer> slicer;
    // The callbacks hold their own references to these lists. Members are destroyed in reverse
    // order, so both pointers here go before the slicer does, and the lists must still be alive
    // for it.
    std::shared_ptr<std::vector<YouTubeSlicer::Result>> results = std::make_shared<std::vector<YouTubeSlicer::Result>>();
    std::shared_ptr<juce::StringArray> statuses = std::make_shared<juce::StringArray>();

    // The default 4 beats at 120 BPM make 4 * 60 / 120 = 2 seconds, or 88,200 samples at 44.1 kHz.
    SliceRun (const YouTubeSlicer::Settings& settings, const juce::String& input, double beats = 4.0, double bpm = 120.0)
        : slicer (std::make_unique<YouTubeSlicer> (settings))
    {
        // The request starts in the constructor's body, when both lists already exist. Results and
        // statuses are then gathered by whichever dispatch call runs next.
        slicer->startSlice (input, beats, bpm, [r = results] (const YouTubeSlicer::Result& result) { r->push_back (result); },
                            [s = statuses] (const juce::String& text) { s->add (text); });
    }

    // Waits for the result, deletes the slicer and delivers what is still queued, so a second
    // result would be counted. The returned reference points into the results list, so callers
    // copy it if they need it for longer than this object.
    const YouTubeSlicer::Result& finish()
    {
        EXPECT_TRUE (dispatchUntil ([this] { return ! results->empty(); })) << "no result";
        // After a timeout a failed result is added, so that front() below has something to return.
        if (results->empty())
            results->push_back ({ false, "no result", {}, {} });
        slicer.reset();
        dispatchPending();
        EXPECT_EQ (results->size(), 1u) << "one result per request";
        return results->front();
    }
};

class YouTubeSlicerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One second of stereo is longer than a piece of the default loop (11,025 samples), so the
        // pieces take random starts.
        bin.createDirectory();
        writeWav (bin.getChildFile ("source.wav"), 2, 44100);
        settings.searchPath = bin.getFullPathName();
        // Short poll intervals keep the many runs quick and let the slicer notice each stage of a
        // download soon.
        settings.infoPollMs = 1;
        settings.downloadPollMs = 1;
    }

    /** The stand-in under name in folder: it logs each call's words to "calls" and its process id
        to "pid" beside the stand-ins. */
    void install (const juce::File& file, const StandIn& standIn, int padToBytes = 0)
    {
        // The log is written before the module check below shifts the arguments away, so calls()
        // also sees "-m" and "yt_dlp". The process id file is overwritten by each call and holds
        // the latest one.
        juce::String script = "#!/bin/sh\n"
                              "here='" + bin.getFullPathName() + "'\n"
                              "label='" + standIn.label + "'\n"
                              "{ echo --call--; printf '%s\\n' \"$0\" \"$@\"; } >> \"$here/calls\"\n"
                              "echo $$ > \"$here/pid\"\n";
        // Run as Python, the script accepts only "-m yt_dlp" and drops both words, so the rest can
        // read its arguments as if it were yt-dlp itself.
        if (standIn.asPythonModule)
            script << "[ \"$1\" = -m ] && [ \"$2\" = yt_dlp ] || exit 2\nshift 2\n";
        // A word after "-o" marks a download and is tested first; a word starting with "ytsearch"
        // marks a search; anything else is a link lookup. The final exit passes on the status of
        // the branch that ran.
        script << "out=''; prev=''; search=''\n"
                  "for a in \"$@\"; do\n"
                  "  [ \"$prev\" = -o ] && out=\"$a\"\n"
                  "  case \"$a\" in ytsearch*) search=1;; esac\n"
                  "  prev=\"$a\"\n"
                  "done\n"
                  "if [ -n \"$out\" ]; then\n" << standIn.onDownload << "\n"
                  "elif [ -n \"$search\" ]; then\n" << standIn.onSearch << "\n"
                  "else\n" << standIn.onLink << "\n"
                  "fi\n"
                  "exit $?\n";
        if (padToBytes > 0)
        {
            // The closing comment line brings the script to the exact size. For 1,000,001 bytes
            // and a script of 900, fill is 999,099, and the two extra bytes complete the sum.
            const int fill = padToBytes - (int) script.getNumBytesAsUTF8() - 2; // "#" and the line break
            script << "#" << juce::String::repeatedString ("x", fill) << "\n";
        }
        writeExecutable (file, script);
        if (padToBytes > 0)
        {
            ASSERT_EQ (file.getSize(), padToBytes);
        }
    }

    void install (const StandIn& standIn) { install (bin.getChildFile (standIn.asPythonModule ? "python3" : "yt-dlp"), standIn); }

    /** Every call's words, the program first. */
    std::vector<juce::StringArray> calls() const
    {
        // A marker line opens a new call and the following lines are its words. Empty words are
        // dropped, and a missing log gives no calls.
        std::vector<juce::StringArray> all;
        for (const auto& line : juce::StringArray::fromLines (bin.getChildFile ("calls").loadFileAsString()))
        {
            if (line == "--call--")
                all.emplace_back();
            else if (! all.empty() && line.isNotEmpty())
                all.back().add (line);
        }
        return all;
    }

    juce::File wavesFolder() const { return home.getFolder().getChildFile ("Documents/Zarpo/Waves"); }
    juce::File managedCopy() const { return home.getAppDataFolder().getChildFile ("Tools/yt-dlp_linux"); }
    // This folder is named after the user id under the system's temporary directory, not under the
    // test's home, so files of other slicers may lie in it.
    juce::File privateFolder() const
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("zarpo-" + juce::String ((int) ::getuid()) + "/zarpo_waves");
    }
    juce::File downloadTarget (const juce::String& id) const { return privateFolder().getChildFile ("zarpo_yt_" + id + ".wav"); }

    /** Whether word is the download name of ours: "zarpo_yt_download_" + 16 hex digits + ".wav" in the private folder. */
    bool isOurDownloadName (const juce::String& word) const
    {
        const juce::File file (word);
        const auto name = file.getFileName();
        // 18 is the length of the prefix and 4 that of ".wav". The length test is needed because
        // containsOnly would also accept a shorter or empty middle part.
        return file.getParentDirectory() == privateFolder() && name.startsWith ("zarpo_yt_download_") && name.endsWith (".wav")
               && name.length() == 18 + 16 + 4
               && name.substring (18, 34).containsOnly ("0123456789abcdef");
    }

    // Must stay declared before bin, whose initializer asks it for the folder.
    zarpo::testing::TempHome home;
    juce::File bin = home.getFolder().getChildFile ("bin");
    YouTubeSlicer::Settings settings;
};
} // namespace

TEST_F (YouTubeSlicerTest, FindsTheVideoOfALinkSearchWordsOrNothing)
{
    install (StandIn {});
    const juce::StringArray downloadOptions { "--extract-audio", "--audio-format", "wav", "--audio-quality", "0", "-o" };
    struct Case
    {
        const char* name;
        juce::String input;
        // More than one id means that the slicer may pick any of the hits, as it does for a
        // trending video.
        juce::StringArray ids; // any of these
        juce::String title;
        juce::String lookupStatus;
        // Compared as a beginning, since the trending search adds a phrase that changes from run
        // to run.
        juce::String firstLookupWord;
    };
    const Case cases[] = {
        { "watch link with more parameters", "https://www.youtube.com/watch?v=abc123&t=3", { "abc123" }, "path",
          "Fetching video info...", "https://www.youtube.com/watch?v=abc123" },
        { "short link with a time mark", "https://youtu.be/xyz789?t=5", { "xyz789" }, "path", "Fetching video info...",
          "https://www.youtube.com/watch?v=xyz789" },
        { "search words, the first line no JSON", "  lofi beats ", { "first" }, "First hit", "Searching YouTube...",
          "ytsearch8:lofi beats" },
        { "blanks search for a trending video", "   ", { "first", "second" }, {}, "Finding trending video...", "ytsearch5:" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The script appends to its log, so the log is cleared to leave only this case's two
        // calls.
        bin.getChildFile ("calls").deleteFile();
        SliceRun run (settings, c.input);
        const auto result = run.finish();

        ASSERT_TRUE (result.success) << result.error;
        EXPECT_TRUE (result.error.isEmpty());
        // "yt_first.wav" gives "first", which then serves to find the expected title and
        // addresses.
        const auto id = result.file.getFileNameWithoutExtension().fromFirstOccurrenceOf ("yt_", false, false);
        EXPECT_TRUE (c.ids.contains (id)) << id;
        EXPECT_EQ (result.file, wavesFolder().getChildFile ("yt_" + id + ".wav"));
        EXPECT_TRUE (result.file.existsAsFile());
        if (c.title.isNotEmpty())
            EXPECT_EQ (result.title, c.title);
        else
            EXPECT_EQ (result.title, id == "first" ? "First hit" : "Second hit");
        EXPECT_FALSE (downloadTarget (id).exists()) << "the download is deleted after decoding";

        EXPECT_TRUE (containsInOrder (*run.statuses, { "Resolving video...", c.lookupStatus, "Downloading audio...",
                                                       "Decoding audio...", "Slicing audio...", "Writing WAV...", "Done!" }))
            << run.statuses->joinIntoString (" | ");

        const auto all = calls();
        ASSERT_EQ (all.size(), 2u);
        const auto& lookup = all[0];
        // Three leading words and at least four options; the pointer arithmetic below relies on
        // this.
        ASSERT_GE (lookup.size(), 7);
        EXPECT_EQ (lookup[1], "--ignore-config");
        EXPECT_TRUE (lookup[2].startsWith (c.firstLookupWord)) << lookup[2];
        const bool isLink = c.firstLookupWord.startsWith ("https");
        juce::StringArray lookupOptions { "--flat-playlist", "-j", "--no-download", "--no-warnings" };
        if (isLink)
            lookupOptions.add ("--no-playlist");
        EXPECT_EQ (juce::StringArray (lookup.strings.begin() + 3, lookup.size() - 3), lookupOptions);
        if (c.firstLookupWord == "ytsearch5:")
        {
            const juce::StringArray phrases { "popular music today", "trending music video", "viral song", "new music release",
                                              "top hits", "popular remix", "popular live performance", "popular music mix" };
            EXPECT_TRUE (phrases.contains (lookup[2].fromFirstOccurrenceOf (":", false, false))) << lookup[2];
        }

        juce::StringArray download;
        download.add (all[1][0]);
        download.add ("--ignore-config");
        download.add ("https://www.youtube.com/watch?v=" + id);
        download.addArray (downloadOptions);
        // The name differs on each run, so it is copied from the call itself and checked apart. At
        // this point download holds three words and six options, so its size, 9, is the index of
        // the name.
        download.add (all[1][download.size()]); // the download name, below
        for (const auto& word : { juce::String ("--no-warnings"), juce::String ("--no-playlist"), juce::String ("--no-part") })
            download.add (word);
        EXPECT_EQ (all[1], download);
        EXPECT_TRUE (isOurDownloadName (download[9])) << download[9];
        EXPECT_FALSE (juce::File (download[9]).exists()) << "renamed to the id's name, then deleted";
    }
}

TEST_F (YouTubeSlicerTest, ALinkWhoseLookupFailsStillDownloadsWithoutATitle)
{
    StandIn standIn;
    // The id is already known from the link, so a failed lookup costs only the title.
    standIn.onLink = "echo 'ERROR: video unavailable'; exit 1";
    install (standIn);
    SliceRun run (settings, "https://www.youtube.com/watch?v=gone42");
    const auto result = run.finish();
    ASSERT_TRUE (result.success) << result.error;
    EXPECT_EQ (result.file.getFileName(), "yt_gone42.wav");
    EXPECT_TRUE (result.title.isEmpty());
}

TEST_F (YouTubeSlicerTest, UsesTheFirstDownloaderThatCanBeExecuted)
{
    struct Case
    {
        const char* name;
        // The size must be above 1,000,000 bytes, not equal to it; the first two cases stand on
        // either side of that limit.
        int managedBytes;    // 0: none
        bool pathCopy;       // "yt-dlp" on the search path
        bool pathExecutable;
        juce::String module; // "python3", "python" or none
        juce::String expectedTitle;
        juce::StringArray expectedWords; // of the calls, before "--ignore-config"
    };
    const Case cases[] = {
        { "managed copy above 1,000,000 bytes", 1'000'001, true, true, {}, "managed", { "<managed>" } },
        { "managed copy of exactly 1,000,000 bytes", 1'000'000, true, true, {}, "path", { "<bin>/yt-dlp" } },
        { "no yt-dlp, python3 with the module", 0, false, true, "python3", "module", { "<bin>/python3", "-m", "yt_dlp" } },
        { "yt-dlp not executable, python3 with the module", 0, true, false, "python3", "module",
          { "<bin>/python3", "-m", "yt_dlp" } },
        { "only python with the module", 0, false, true, "python", "module", { "<bin>/python", "-m", "yt_dlp" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Everything but the source goes, including the log, so a script from the case before
        // cannot answer for this one.
        for (const auto& f : bin.findChildFiles (juce::File::findFiles, false, "*"))
            if (f.getFileName() != "source.wav")
                f.deleteFile();
        managedCopy().deleteFile();

        if (c.managedBytes > 0)
        {
            StandIn managed;
            managed.label = "managed";
            install (managedCopy(), managed, c.managedBytes);
        }
        if (c.pathCopy)
        {
            install (StandIn {});
            // The file stays in place without its execute permission, so the slicer has to test
            // for more than existence before it moves on to Python.
            bin.getChildFile ("yt-dlp").setExecutePermission (c.pathExecutable);
        }
        if (c.module.isNotEmpty())
        {
            StandIn module;
            module.label = "module";
            module.asPythonModule = true;
            install (bin.getChildFile (c.module), module);
        }

        SliceRun run (settings, "https://youtu.be/cand01");
        const auto result = run.finish();
        ASSERT_TRUE (result.success) << result.error;
        EXPECT_EQ (result.title, c.expectedTitle);

        auto words = c.expectedWords;
        // The real paths are known only at run time, so the table holds placeholders that are
        // filled in here.
        words.set (0, words[0].replace ("<managed>", managedCopy().getFullPathName()).replace ("<bin>", bin.getFullPathName()));
        words.add ("--ignore-config");
        // The beginning is checked for the lookup and for the download, so both must have used the
        // same downloader.
        for (const auto& call : calls())
            EXPECT_EQ (juce::StringArray (call.strings.begin(), words.size()), words);
    }
}

TEST_F (YouTubeSlicerTest, WithNothingExecutableEveryInputEndsInTheUnavailableText)
{
    // The bin folder holds only the source file here, and the three inputs cover a link, a search
    // and the trending choice.
    for (const char* input : { "https://www.youtube.com/watch?v=abc", "some search words", "" })
    {
        SCOPED_TRACE (input);
        SliceRun run (settings, input);
        const auto result = run.finish();
        EXPECT_FALSE (result.success);
        EXPECT_EQ (result.error, unavailableText);
        EXPECT_EQ (result.file, juce::File());
    }
}

TEST_F (YouTubeSlicerTest, EveryFailureEndsInItsOwnText)
{
    struct Case
    {
        const char* name;
        juce::String input;
        // An empty text keeps the working default of StandIn.
        juce::String onSearch, onDownload;
        int downloadTimeoutMs;
        juce::String expectedError;
        // Stands last with a default, so only the search timeout cases have to name it.
        int infoTimeoutMs = 45'000;
    };
    const juce::String link = "https://www.youtube.com/watch?v=fail01";
    // The network texts include one that holds both "Unable to download webpage" and a failed name
    // lookup. The download timeout text is reached in two ways: through the downloader's own
    // message and through the slicer's limit. With a limit of 0 the slicer gives up without a real
    // wait, and exec puts sleep in the shell's place, so the script leaves no second process
    // behind.
    const Case cases[] = {
        { "download names ffprobe", link, {}, "echo 'ERROR: Postprocessing: ffprobe and ffmpeg not found'; exit 1", 300'000, ffmpegNamedText },
        { "download fails otherwise", link, {}, "echo 'ERROR: HTTP Error 403: Forbidden'; exit 1", 300'000, downloadFailedText },
        { "no address lookup", link, {},
          "echo 'ERROR: [youtube] fail01: Unable to download webpage: <urlopen error [Errno -3] Temporary failure in name resolution>'; exit 1",
          300'000, networkText },
        { "getaddrinfo fails", link, {}, "echo 'ERROR: getaddrinfo failed'; exit 1", 300'000, networkText },
        { "webpage cannot be downloaded", link, {}, "echo 'ERROR: Unable to download webpage: HTTP Error 503'; exit 2", 300'000,
          networkText },
        { "video unavailable", link, {}, "echo 'ERROR: [youtube] fail01: Video unavailable'; exit 1", 300'000, videoGoneText },
        { "downloader's read timed out", link, {}, "echo 'ERROR: The read operation timed out'; exit 1", 300'000,
          downloadTimeoutText },
        { "download succeeds without a file", link, {}, "exit 0", 300'000, noAudioText },
        { "download succeeds with an empty file", link, {}, ": > \"$out\"; exit 0", 300'000, noAudioText },
        { "download times out", link, {}, "exec /bin/sleep 600", 0, downloadTimeoutText },
        { "download cannot be decoded", link, {}, "echo 'not audio' > \"$out\"", 300'000, formatText },
        { "search finds nothing", "no such thing", "echo 'WARNING: nothing'", {}, 300'000, "No videos found for those keywords." },
        { "search times out", "no such thing", "exec /bin/sleep 600", {}, 300'000, searchTimeoutText, 0 },
        { "search without a network", "no such thing",
          "echo 'ERROR: Unable to download API page: <urlopen error [Errno -3] Temporary failure in name resolution>'; exit 1", {},
          300'000, networkText },
        { "trending search finds nothing", "", "exit 1", {}, 300'000,
          "Could not find trending videos. Check your internet connection." },
        { "trending search times out", "", "exec /bin/sleep 600", {}, 300'000, searchTimeoutText, 0 },
        { "link without an id", "https://www.youtube.com/watch?v=", {}, {}, 300'000, "Could not find video." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StandIn standIn;
        if (c.onSearch.isNotEmpty())
            standIn.onSearch = c.onSearch;
        if (c.onDownload.isNotEmpty())
            standIn.onDownload = c.onDownload;
        install (standIn);
        // The limits are changed in a copy, so the fixture's settings stay as they were for the
        // next case.
        auto shortened = settings;
        shortened.downloadTimeoutMs = c.downloadTimeoutMs;
        shortened.infoTimeoutMs = c.infoTimeoutMs;

        SliceRun run (shortened, c.input);
        const auto result = run.finish();
        EXPECT_FALSE (result.success);
        EXPECT_EQ (result.error, c.expectedError);
        EXPECT_EQ (result.file, juce::File());
        EXPECT_TRUE (result.title.isEmpty());
        EXPECT_FALSE (run.statuses->contains ("Done!"));
    }
    // The failing links share one id, so this single check after the loop covers what any of them
    // might have left.
    EXPECT_FALSE (downloadTarget ("fail01").exists()) << "an undecodable download is deleted too";
}

TEST_F (YouTubeSlicerTest, AnIdIsNeverReadAsTheDownloadersTemplate)
{
    // The stand-in writes where "-o" points, and where a template reading of it would point.
    StandIn standIn;
    // The sed call replaces %(title)s and $HOME in the output name as a template reading would. If
    // that changes the name, a file containing "stray" is written at the changed place for the
    // loop below to find.
    standIn.onDownload = "/bin/cat \"$here/source.wav\" > \"$out\"\n"
                         "expanded=$(printf '%s' \"$out\" | /bin/sed -e 's/%(title)s/Some Title/g' -e \"s|\\$HOME|$HOME|g\")\n"
                         "[ \"$expanded\" = \"$out\" ] || echo stray > \"$expanded\"";
    install (standIn);
    // The third id has no expansion in the script; it is covered by the check that the output name
    // contains none of the characters % $ ~.
    for (const juce::String id : { "a%(title)sb", "c$HOMEd", "e%%f" })
    {
        SCOPED_TRACE (id);
        bin.getChildFile ("calls").deleteFile();
        SliceRun run (settings, "https://youtu.be/" + id);
        const auto result = run.finish();
        ASSERT_TRUE (result.success) << result.error;
        // The id does reach the final file name, but only after characters that a file name may
        // not hold are taken out.
        EXPECT_EQ (result.file, wavesFolder().getChildFile ("yt_" + juce::File::createLegalFileName (id) + ".wav"));

        const auto all = calls();
        ASSERT_EQ (all.size(), 2u);
        const auto& download = all[1];
        const auto at = download.indexOf ("-o");
        ASSERT_GE (at, 0);
        const auto output = download[at + 1];
        EXPECT_TRUE (isOurDownloadName (output)) << output;
        EXPECT_FALSE (output.containsAnyOf ("%$~")) << output;
        EXPECT_FALSE (juce::File (output).exists());
        EXPECT_FALSE (downloadTarget (juce::File::createLegalFileName (id)).exists());
        for (const auto& stray : privateFolder().findChildFiles (juce::File::findFiles, false, "*"))
            EXPECT_FALSE (stray.getFileName().contains ("Some Title") || stray.loadFileAsString() == "stray\n") << stray.getFullPathName();
    }
}

TEST_F (YouTubeSlicerTest, AWavesFolderThatCannotBeMadeEndsInTheWriteText)
{
    install (StandIn {});
    home.getFolder().getChildFile ("Documents/Zarpo").createDirectory();
    // A plain file takes the folder's place, so the folder cannot be made. The last check shows
    // that the slicer leaves that file as it was.
    wavesFolder().replaceWithText ("in the way");
    SliceRun run (settings, "https://youtu.be/write1");
    const auto result = run.finish();
    EXPECT_FALSE (result.success);
    EXPECT_EQ (result.error, "Failed to write output file.");
    EXPECT_EQ (wavesFolder().loadFileAsString(), "in the way");
}

TEST_F (YouTubeSlicerTest, SendsTheDownloadSizeOnlyWhenItsValueChanges)
{
    // Stages held by gates: 1.0 MB, a larger file that still reads 1.0 MB, then a 2.1 MB WAV. Each
    // file appears at once through a rename, so every poll sees one of the three sizes.
    writeWav (bin.getChildFile ("big.wav"), 2, 551'250);
    for (const char* gate : { "go1", "go2", "go3" })
        ASSERT_EQ (::mkfifo (bin.getChildFile (gate).getFullPathName().toRawUTF8(), 0600), 0);
    StandIn standIn;
    standIn.onDownload = "/usr/bin/head -c 1048576 /dev/zero > \"$here/stage\" && /bin/mv \"$here/stage\" \"$out\"\n"
                         "read x < \"$here/go1\"\n"
                         "/usr/bin/head -c 1090000 /dev/zero > \"$here/stage\" && /bin/mv \"$here/stage\" \"$out\"\n"
                         "read x < \"$here/go2\"\n"
                         "/bin/cat \"$here/big.wav\" > \"$here/stage\" && /bin/mv \"$here/stage\" \"$out\"\n"
                         "read x < \"$here/go3\"";
    install (standIn);

    SliceRun run (settings, "https://youtu.be/size01");
    // The first size must have been reported before its gate opens, or the file could be replaced
    // before a poll sees it.
    ASSERT_TRUE (dispatchUntil ([&] { return run.statuses->contains ("Downloading audio... 1.0 MB"); }));
    release (bin.getChildFile ("go1"));
    // This waits until the script reaches the second gate, which it does only after the middle
    // file is in place.
    release (bin.getChildFile ("go2"));
    ASSERT_TRUE (dispatchUntil ([&] { return run.statuses->contains ("Downloading audio... 2.1 MB"); }));
    // The last file is a real WAV, so once this gate opens the download ends well and can be
    // decoded.
    release (bin.getChildFile ("go3"));
    const auto result = run.finish();
    ASSERT_TRUE (result.success) << result.error;

    juce::StringArray sizes;
    for (const auto& text : *run.statuses)
        if (text.startsWith ("Downloading audio... "))
            sizes.add (text);
    EXPECT_EQ (sizes, juce::StringArray ("Downloading audio... 1.0 MB", "Downloading audio... 2.1 MB"));
}

TEST_F (YouTubeSlicerTest, DeletingTheSlicerDuringADownloadDeliversNothingAndKillsTheDownloader)
{
    StandIn standIn;
    // With exec, sleep keeps the process id that the script wrote to "pid", so that id belongs to
    // the process that must be killed.
    standIn.onDownload = "/usr/bin/head -c 1000 /dev/zero > \"$out\"\nexec /bin/sleep 600";
    install (standIn);
    settings.downloadPollMs = 250; // the destructor wakes the worker, the poll interval does not matter

    SliceRun run (settings, "https://youtu.be/gone01");
    // 1,000 bytes read as 0.0 MB. Waiting for this status also makes sure that "pid" holds the
    // download's id and no longer the lookup's.
    ASSERT_TRUE (dispatchUntil ([&] { return run.statuses->contains ("Downloading audio... 0.0 MB"); }));
    const auto pid = bin.getChildFile ("pid").loadFileAsString().trim().getIntValue();
    ASSERT_GT (pid, 0);
    ASSERT_FALSE (processIsGone (pid));

    run.slicer.reset();
    // Checked directly after the delete, so the destructor must have finished killing and reaping
    // before it returned.
    EXPECT_TRUE (processIsGone (pid)) << "the downloader is killed and reaped";
    // A result posted before the delete would be delivered here, and it must not reach the
    // callback.
    dispatchPending();
    EXPECT_TRUE (run.results->empty());
}

TEST_F (YouTubeSlicerTest, TwoSlicersRunAtOnce)
{
    // Ids of their own: the download folder is shared with every other slicer of this user.
    StandIn standIn;
    standIn.onSearch = "printf '%s\\n' '{\"id\":\"both-a\",\"title\":\"A\"}' '{\"id\":\"both-b\",\"title\":\"B\"}'";
    install (standIn);
    SliceRun trending (settings, "");
    SliceRun linked (settings, "https://youtu.be/both01", 8.0, 100.0);
    // Both requests share the one message queue, so the second may already finish while the first
    // is waited for.
    const auto first = trending.finish();
    const auto second = linked.finish();
    ASSERT_TRUE (first.success) << first.error;
    ASSERT_TRUE (second.success) << second.error;
    EXPECT_NE (first.file, second.file);
    // 8 beats at 100 BPM last 4.8 seconds, which makes 211,680 samples at 44.1 kHz.
    EXPECT_EQ (youtubeloop::decodeFile (second.file, {}).buffer.getNumSamples(), 44100 * 8 * 60 / 100);
}

TEST (YouTubeSlicer, RealDownloaderFetchesAMediaLinkOnLoopback)
{
    const juce::File ytDlp ("/usr/bin/yt-dlp"), ffmpeg ("/usr/bin/ffmpeg"), sox ("/usr/bin/sox"), python ("/usr/bin/python3");
    if (! ytDlp.existsAsFile() || ! ffmpeg.existsAsFile() || ! sox.existsAsFile() || ! python.existsAsFile())
        GTEST_SKIP() << "needs Debian's yt-dlp, ffmpeg, sox and python3";

    zarpo::testing::TempHome home;
    const auto folder = home.getFolder();
    const auto ogg = folder.getChildFile ("tone.ogg");
    ChildProcessRunner makeTone;
    // Three seconds of a 440 Hz tone in stereo, longer than the two-second loop that is cut from
    // it.
    ASSERT_TRUE (makeTone.start ({ sox.getFullPathName(), "-n", "-r", "44100", "-c", "2", ogg.getFullPathName(), "synth", "3", "sine", "440" }));
    makeTone.readAllUntilExit();
    ASSERT_TRUE (ogg.existsAsFile());

    // Serves the Ogg file at every address of a loopback port, and prints the port.
    const auto server = folder.getChildFile ("serve.py");
    // Port 0 lets the system pick a free port, and the flushed print hands it to the test. HEAD
    // requests get the same headers as GET, but no body.
    server.replaceWithText ("import http.server, sys\n"
                            "data = open(sys.argv[1], 'rb').read()\n"
                            "class Handler(http.server.BaseHTTPRequestHandler):\n"
                            "    def do_HEAD(self): self.reply(False)\n"
                            "    def do_GET(self): self.reply(True)\n"
                            "    def reply(self, body):\n"
                            "        self.send_response(200)\n"
                            "        self.send_header('Content-Type', 'audio/ogg')\n"
                            "        self.send_header('Content-Length', str(len(data)))\n"
                            "        self.end_headers()\n"
                            "        if body: self.wfile.write(data)\n"
                            "    def log_message(self, *args): pass\n"
                            "httpd = http.server.HTTPServer(('127.0.0.1', 0), Handler)\n"
                            "print(httpd.server_address[1], flush=True)\n"
                            "httpd.serve_forever()\n",
                            false, false, "\n");
    ChildProcessRunner serve;
    ASSERT_TRUE (serve.start ({ python.getFullPathName(), "-u", server.getFullPathName(), ogg.getFullPathName() }));
    std::string portText;
    // The wait also ends when the server dies, so a failed start shows up at once in the port
    // check below, with whatever it printed.
    ASSERT_TRUE (dispatchUntil ([&] { serve.readAvailableInto (portText); return portText.find ('\n') != std::string::npos || ! serve.isRunning(); }));
    const auto port = juce::String (portText).trim();
    ASSERT_GT (port.getIntValue(), 0) << portText;

    YouTubeSlicer::Settings settings;
    // These two settings make the slicer take the loopback address for the video site and build
    // its watch page addresses there.
    settings.siteDomain = "127.0.0.1:" + port;
    settings.watchPageHost = "http://127.0.0.1:" + port;
    settings.searchPath = "/usr/bin:/bin";
    SliceRun run (settings, "http://127.0.0.1:" + port + "/watch?v=tone");
    const auto result = run.finish();
    ASSERT_TRUE (result.success) << result.error;
    EXPECT_EQ (result.file.getFileName(), "yt_tone.wav");
    const auto loop = youtubeloop::decodeFile (result.file, {});
    EXPECT_EQ (loop.sampleRate, 44100.0);
    EXPECT_EQ (loop.buffer.getNumChannels(), 2);
    EXPECT_EQ (loop.buffer.getNumSamples(), 88200);
    // Shows that the loop holds sound, since a silent file would pass the checks on rate, channels
    // and length.
    EXPECT_GT (loop.buffer.getMagnitude (0, 0, 88200), 0.1f);
}

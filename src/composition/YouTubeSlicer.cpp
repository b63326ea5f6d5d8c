/*
 * Carries one request from a text to a finished loop file on a worker thread: the text becomes a
 * video id, yt-dlp fetches the audio, and the youtubeloop functions decode, cut and save it.
 * startSlice stores the request before the thread starts, so the worker reads it without a lock,
 * while status texts go through statusLock. A failing step returns an empty value and leaves its
 * reason in lastError or, for a lookup, in the title; run turns that into the single result.
 * Results and status texts are posted to the message thread, and a worker asked to exit stops
 * without a result.
 */
#include "composition/YouTubeSlicer.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <random>
#include <string>

#include <juce_events/juce_events.h>

#include "composition/ChildProcessRunner.h"
#include "engine/PrivateFolder.h"

namespace zarpo
{
namespace
{
const juce::String unavailableText = "yt-dlp is unavailable. Install yt-dlp or make it available through `python3 -m yt_dlp` and try again.";
const juce::String ffmpegNamedText = "FFmpeg is required to convert the downloaded audio. Install ffmpeg and try again.";
// Also serves as a marker: lookupFailureText compares the answer of describeFailure with this
// text, so it must stay different from the others.
const juce::String networkText = "Could not reach YouTube. Check your internet connection.";
const juce::String videoGoneText = "This video is unavailable. Try a different video.";
const juce::String downloadTimeoutText = "The download timed out. Try again or a different video.";
const juce::String noAudioText = "The download wrote no audio. Try a different video.";
const juce::String downloadFailedText = "Failed to download audio. Try a different video.";
const juce::String searchTimeoutText = "The search timed out. Check your internet connection and try again.";
const juce::String formatText = "Audio format not supported on this platform. Try a different video.";

// A file of this size or smaller is not taken for the managed copy, so a stub or partly written
// one is passed over.
constexpr juce::int64 managedCopyMinimumBytes = 1'000'000;

// The size is spelled out, so a new phrase needs a new size too; the draw takes its upper bound
// from size().
const std::array<const char*, 8> trendingPhrases { "popular music today", "trending music video", "viral song",
                                                   "new music release", "top hits", "popular remix",
                                                   "popular live performance", "popular music mix" };

/** One draw in lo..hi from a generator shared by every slicer; the lock keeps two workers' draws apart. */
int drawShared (std::mt19937& generator, std::mutex& lock, int lo, int hi)
{
    std::lock_guard<std::mutex> guard (lock);
    // Both ends can be drawn, so a list index needs size - 1 as hi, and lo must not be above hi.
    return std::uniform_int_distribution<int> (lo, hi) (generator);
}

/** "<system temp>/zarpo-<uid>/zarpo_waves", or an empty file when it cannot be made safely. */
juce::File privateWavesFolder()
{
    return engine::privatefolder::inUserRoot ("zarpo_waves");
}

juce::File managedToolsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Zarpo").getChildFile ("Tools");
}

juce::File getInstalledManagedYtDlpBinary()
{
    const auto file = managedToolsFolder().getChildFile ("yt-dlp_linux");
    return file.existsAsFile() && file.getSize() > managedCopyMinimumBytes ? file : juce::File();
}

// The order is the order of trying: the program itself first, then the Python module through
// either interpreter name.
std::vector<juce::StringArray> getFallbackYtDlpCommands()
{
    return { juce::StringArray ("yt-dlp"), juce::StringArray ("python3", "-m", "yt_dlp"),
             juce::StringArray ("python", "-m", "yt_dlp") };
}

void addUniqueCandidate (std::vector<juce::StringArray>& candidates, const juce::StringArray& command)
{
    if (command.isEmpty())
        return;
    // Joined by line breaks so that word limits count: the single word "a b" differs from the two
    // words "a" and "b". The earlier entry stays, which keeps the order of trying.
    for (const auto& existing : candidates)
        if (existing.joinIntoString ("\n") == command.joinIntoString ("\n"))
            return;
    candidates.push_back (command);
}

// Gives a void var for text that is not a JSON object, so callers can skip other printed lines
// with one isObject test.
juce::var parseObject (const juce::String& text)
{
    const auto parsed = juce::JSON::parse (text);
    return parsed.isObject() ? parsed : juce::var();
}

bool containsAny (const juce::String& text, std::initializer_list<const char*> words)
{
    for (const auto* word : words)
        if (text.containsIgnoreCase (word))
            return true;
    return false;
}

/** What the downloader's own words say went wrong; empty when they name nothing we know. */
juce::String describeFailure (const juce::String& output)
{
    // The order of the tests decides when several phrases occur. The broad "Unable to download"
    // comes last: "Unable to download webpage: timed out" is reported as a time-out, not as a
    // network failure.
    if (containsAny (output, { "getaddrinfo", "Temporary failure in name resolution", "Name or service not known",
                               "Failed to resolve", "Network is unreachable", "No route to host", "Connection refused" }))
        return networkText;
    if (containsAny (output, { "Video unavailable", "Private video", "This video has been removed" }))
        return videoGoneText;
    if (containsAny (output, { "timed out" }))
        return downloadTimeoutText;
    if (containsAny (output, { "ffmpeg", "ffprobe" }))
        return ffmpegNamedText;
    if (containsAny (output, { "Unable to download" }))
        return networkText;
    return {};
}

/** "zarpo_yt_download_" + 16 random hex digits + ".wav": no character the downloader reads in a template. */
juce::String freshDownloadName()
{
    // Shared by all slicers in the process, so that two workers draw from one sequence; the lock
    // covers just the draw.
    static std::mt19937_64 generator { std::random_device {}() };
    static std::mutex generatorLock;
    std::uint64_t value = 0;
    {
        std::lock_guard<std::mutex> guard (generatorLock);
        value = generator();
    }
    // Small values have fewer hex digits, so they are padded: abc becomes 0000000000000abc and the
    // name keeps its length.
    return "zarpo_yt_download_" + juce::String::toHexString ((juce::int64) value).paddedLeft ('0', 16) + ".wav";
}

/** The downloader's "-o" reads "%" as a template and expands "$" and a leading "~"; a folder with
    "$" or "~" cannot be passed safely, "%" is doubled. Empty when it cannot be passed. */
juce::String outputTemplateFor (const juce::File& target)
{
    const auto path = target.getFullPathName();
    if (path.containsAnyOf ("$~") || ! juce::File::isAbsolutePath (path))
        return {};
    // A folder named "50%" is passed as "50%%", which the downloader turns back into "50%".
    return path.replace ("%", "%%");
}

// The steady clock ignores changes to the system time, so a time-out can neither fire early nor be
// put off by one.
double millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

YouTubeSlicer::YouTubeSlicer() : YouTubeSlicer (Settings {}) {}

YouTubeSlicer::YouTubeSlicer (Settings s) : juce::Thread ("YouTubeSlicer"), settings (std::move (s)) {}

YouTubeSlicer::~YouTubeSlicer()
{
    // Must end the worker while the members it uses still exist. The exit request also wakes the
    // wait() in the polling loops, which then kill the downloader.
    stopThread (2000);
}

void YouTubeSlicer::startSlice (const juce::String& text, double beats, double tempo,
                                std::function<void (const Result&)> complete,
                                std::function<void (const juce::String&)> status)
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (! isThreadRunning() && beats > 0.0 && tempo > 0.0 && complete != nullptr);
    input = text.trim();
    lengthBeats = beats;
    bpm = tempo;
    onComplete = std::move (complete);
    onStatus = std::move (status);
    lastError.clear();
    {
        // An empty lastStatus makes sure that the first status text is not dropped as a repeat.
        const juce::ScopedLock guard (statusLock);
        lastStatus.clear();
    }
    // Comes last, because the worker reads the fields set above without a lock.
    startThread();
}

// Worker thread ---------------------------------------------------------------------------------
void YouTubeSlicer::run()
{
    // After each step the exit request is tested before the step's result: a stopped step returns
    // an empty value, which would otherwise be reported as a failure.
    setStatus ("Resolving video...");
    const auto video = resolveVideo (input);
    if (threadShouldExit())
        return;
    // lastError goes first because it says that no downloader could be started; the title would
    // then only claim that nothing was found. The last text serves a link without an id.
    if (video.videoId.isEmpty())
        return deliverFailure (lastError.isNotEmpty() ? lastError
                               : video.title.isNotEmpty() ? video.title
                                                          : juce::String ("Could not find video."));

    setStatus ("Downloading audio...");
    const auto download = downloadAudio (video.videoId);
    if (threadShouldExit())
        return;
    // lastError is empty when downloadAudio gave up before starting the downloader, for example
    // without a private folder.
    if (! download.existsAsFile())
        return deliverFailure (lastError.isNotEmpty() ? lastError : juce::String ("Failed to download audio. Try a different video."));

    setStatus ("Decoding audio...");
    auto decoded = decodeAudio (download);
    // The samples are in memory now. Deleting before the exit test also removes the file when
    // decoding was stopped or failed.
    download.deleteFile();
    if (threadShouldExit())
        return;
    if (decoded.buffer.getNumSamples() == 0)
        return deliverFailure (formatText);

    setStatus ("Slicing audio...");
    // Beats to seconds: 4 beats at 120 bpm are 4 / 120 * 60 = 2 seconds.
    const auto loop = sliceAndConcatenate (decoded.buffer, decoded.sampleRate, lengthBeats / bpm * 60.0);
    // A stopped slice returns a partly built loop, which must not reach writeWav.
    if (threadShouldExit())
        return;

    setStatus ("Writing WAV...");
    const auto written = writeWav (loop, decoded.sampleRate, video.videoId);
    if (threadShouldExit())
        return;
    if (! written.existsAsFile())
        return deliverFailure ("Failed to write output file.");

    setStatus ("Done!");
    Result result;
    result.success = true;
    result.file = written;
    result.title = video.title;
    deliver (result);
}

// Takes one of three ways. A link yields the id from its own text, and the downloader is asked
// only for the title. Other text is searched for and the first readable result is taken. Empty
// text searches for a random phrase and picks one of its results at random.
YouTubeSlicer::ResolvedVideo YouTubeSlicer::resolveVideo (const juce::String& text)
{
    static std::mt19937 generator { std::random_device {}() };
    static std::mutex generatorLock;

    ResolvedVideo video;
    // "-j" prints one JSON object per line, which is why the answers below are split into lines.
    const juce::StringArray searchOptions { "--flat-playlist", "-j", "--no-download", "--no-warnings" };

    const bool isLink = text.contains (settings.siteDomain + "/watch?v=") || text.contains (settings.shortLinkDomain + "/");
    if (isLink)
    {
        // The id ends where further parameters begin: "watch?v=abc&t=5" and a short link ending in
        // "abc?t=5" both give abc.
        if (text.contains ("watch?v="))
            video.videoId = text.fromFirstOccurrenceOf ("watch?v=", false, false).upToFirstOccurrenceOf ("&", false, false).trim();
        else
            video.videoId = text.fromFirstOccurrenceOf (settings.shortLinkDomain + "/", false, false)
                                .upToFirstOccurrenceOf ("?", false, false)
                                .trim();

        // A link without an id names no video: a lookup could only find some other title.
        if (video.videoId.isEmpty())
            return video;

        setStatus ("Fetching video info...");
        // Built from the id rather than from the given text, so other parameters of the link are
        // left behind.
        auto arguments = juce::StringArray (watchPageAddress (video.videoId));
        arguments.addArray (searchOptions);
        arguments.add ("--no-playlist");
        const auto output = runYtDlp (arguments);
        // The title is optional here: when the lookup fails or times out, the id is still known
        // and run goes on to the download with an empty title.
        if (! threadShouldExit())
            if (const auto info = parseObject (output.trim()); info.isObject())
                video.title = info.getProperty ("title", {}).toString();
        return video;
    }

    if (text.isNotEmpty())
    {
        setStatus ("Searching YouTube...");
        // The prefix asks for up to eight results. It also keeps a text that begins with "-" from
        // being read as an option.
        auto arguments = juce::StringArray ("ytsearch8:" + text);
        arguments.addArray (searchOptions);
        for (const auto& line : juce::StringArray::fromLines (runYtDlp (arguments)))
        {
            const auto trimmed = line.trim();
            if (trimmed.isEmpty())
                continue;
            if (const auto info = parseObject (trimmed); info.isObject())
            {
                video.videoId = info.getProperty ("id", {}).toString();
                video.title = info.getProperty ("title", {}).toString();
                break;
            }
        }
        // Without an id the title carries the failure message, which run passes on.
        if (video.videoId.isEmpty())
            video.title = lookupFailureText ("No videos found for those keywords.");
        return video;
    }

    setStatus ("Finding trending video...");
    const auto phrase = trendingPhrases[(size_t) drawShared (generator, generatorLock, 0, (int) trendingPhrases.size() - 1)];
    auto arguments = juce::StringArray ("ytsearch5:" + juce::String (phrase));
    arguments.addArray (searchOptions);
    juce::Array<juce::var> found;
    for (const auto& line : juce::StringArray::fromLines (runYtDlp (arguments)))
        if (const auto info = parseObject (line.trim()); info.isObject())
            found.add (info);
    if (found.isEmpty())
    {
        video.title = lookupFailureText ("Could not find trending videos. Check your internet connection.");
        return video;
    }
    // The list is not empty here, so the range 0 to size - 1 is valid.
    const auto& chosen = found.getReference (drawShared (generator, generatorLock, 0, found.size() - 1));
    video.videoId = chosen.getProperty ("id", {}).toString();
    video.title = chosen.getProperty ("title", {}).toString();
    return video;
}

// Downloads under a random name in the private folder, removes what else the downloader left
// there, then renames the file after the id. The caller owns the returned file and deletes it; an
// empty File means failure.
juce::File YouTubeSlicer::downloadAudio (const juce::String& videoId)
{
    // A failed title lookup may have left an error that must not be reported as the reason for a
    // failed download.
    lastError.clear();
    const auto folder = privateWavesFolder();
    if (folder == juce::File())
        return {};

    // A name of our own, so that neither the id nor anything else is read as a template; the
    // file gets the id's name only once the downloader has finished with it.
    const auto target = folder.getChildFile (freshDownloadName());
    const auto outputTemplate = outputTemplateFor (target);
    if (outputTemplate.isEmpty())
        return {};
    // The target's existence and size are later read as signs of this download, so nothing may be
    // there beforehand.
    target.deleteFile();
    // "--no-part" has the downloader write without a temporary ".part" name, so the growing size
    // can be shown as progress.
    auto downloaded = runYtDlpDownload ({ watchPageAddress (videoId), "--extract-audio", "--audio-format", "wav",
                                          "--audio-quality", "0", "-o", outputTemplate, "--no-warnings",
                                          "--no-playlist", "--no-part" },
                                        target);
    // Whatever the downloader left beside our name (a first format before conversion) goes too.
    for (const auto& left : folder.findChildFiles (juce::File::findFiles, false, target.getFileNameWithoutExtension() + "*"))
        if (left != downloaded)
            left.deleteFile();
    // After a failure downloaded is an empty File, so the loop above has removed a partial target
    // as well.
    if (! downloaded.existsAsFile())
        return {};

    const auto named = folder.getChildFile ("zarpo_yt_" + youtubeloop::legalName (videoId) + ".wav");
    if (named.getParentDirectory() != folder || ! downloaded.moveFileTo (named))
    {
        // Decoded under our own name then, and deleted after it as ever.
        return downloaded;
    }
    return named;
}

// The time-out is tested first because a killed lookup leaves no output to examine. Of the
// described failures only the network one is used; the others give way to the caller's text.
juce::String YouTubeSlicer::lookupFailureText (const juce::String& nothingFound) const
{
    if (lastLookupTimedOut)
        return searchTimeoutText;
    if (describeFailure (lastLookupOutput) == networkText)
        return networkText;
    return nothingFound;
}

// An empty File is a normal answer: startYtDlpProcess then relies on the commands found by name.
juce::File YouTubeSlicer::ensureYtDlp()
{
    if (auto managed = getInstalledManagedYtDlpBinary(); managed != juce::File())
        return managed;
    managedToolsFolder().createDirectory();
    return getInstalledManagedYtDlpBinary();
}

// Tries the managed copy, then the fallback commands, until one starts. Only a failed start leads
// to the next candidate; a command that starts and later reports an error does not.
bool YouTubeSlicer::startYtDlpProcess (ChildProcessRunner& process, const juce::StringArray& arguments)
{
    std::vector<juce::StringArray> candidates;
    if (const auto managed = ensureYtDlp(); managed != juce::File())
        addUniqueCandidate (candidates, juce::StringArray (managed.getFullPathName()));
    for (const auto& command : getFallbackYtDlpCommands())
        addUniqueCandidate (candidates, command);

    for (const auto& candidate : candidates)
    {
        auto words = candidate;
        // Keeps the user's own yt-dlp configuration from changing the output format or the file
        // location that the callers depend on.
        words.add ("--ignore-config");
        words.addArray (arguments);
        if (process.start (words, settings.searchPath))
            return true;
    }
    lastError = unavailableText;
    return false;
}

// Returns what the downloader printed, and also keeps it with the time-out flag for
// lookupFailureText. Both are reset first, so they describe this lookup only. The exit code is not
// consulted; callers judge the text.
juce::String YouTubeSlicer::runYtDlp (const juce::StringArray& arguments)
{
    lastLookupTimedOut = false;
    lastLookupOutput.clear();
    ChildProcessRunner process;
    if (! startYtDlpProcess (process, arguments))
        return {};

    const auto started = std::chrono::steady_clock::now();
    std::string output;
    for (;;)
    {
        if (millisecondsSince (started) > settings.infoTimeoutMs)
        {
            process.kill();
            lastLookupTimedOut = true;
            return {}; // an empty answer, told apart by the flag
        }
        process.readAvailableInto (output);
        if (! process.isRunning())
            break;
        // wait() wakes at once when the destructor asks the worker to exit.
        wait (settings.infoPollMs);
        if (threadShouldExit())
        {
            process.kill();
            return {};
        }
    }
    // Picks up what was printed between the last read and the end of the process.
    process.readAvailableInto (output);
    // Converted only once complete, because a character of several bytes may be split between two
    // reads.
    lastLookupOutput = juce::String::fromUTF8 (output.data(), (int) output.size());
    return lastLookupOutput;
}

// Succeeds only with exit code 0 and a target that is not empty. Other endings return an empty
// File and, unless the worker was asked to exit, set lastError.
juce::File YouTubeSlicer::runYtDlpDownload (const juce::StringArray& arguments, const juce::File& target)
{
    ChildProcessRunner process;
    if (! startYtDlpProcess (process, arguments))
        return {};

    const auto started = std::chrono::steady_clock::now();
    std::string output;
    for (;;)
    {
        if (millisecondsSince (started) > settings.downloadTimeoutMs)
        {
            process.kill();
            lastError = downloadTimeoutText;
            return {};
        }
        process.readAvailableInto (output);
        if (! process.isRunning())
            break;
        // 1,572,864 bytes show as "1.5 MB". setStatus drops a repeated text, so a size that stands
        // still sends nothing.
        if (target.existsAsFile())
            setStatus ("Downloading audio... " + juce::String ((double) target.getSize() / 1048576.0, 1) + " MB");
        wait (settings.downloadPollMs);
        if (threadShouldExit())
        {
            // Killed, so that it cannot go on writing into the file of a later request for this id.
            process.kill();
            return {};
        }
    }
    process.readAvailableInto (output);

    const auto text = juce::String::fromUTF8 (output.data(), (int) output.size());
    if (process.getExitCode() == 0)
    {
        if (target.existsAsFile() && target.getSize() > 0)
            return target;
        lastError = noAudioText;
        return {};
    }

    // Output without a known phrase gets the general text, so lastError is never left empty here.
    const auto described = describeFailure (text);
    lastError = described.isNotEmpty() ? described : downloadFailedText;
    return {};
}

youtubeloop::DecodedAudio YouTubeSlicer::decodeAudio (const juce::File& file)
{
    // The exit request is seen between blocks, and decoding then returns an empty sound.
    return youtubeloop::decodeFile (file, [this] { return threadShouldExit(); });
}

juce::AudioBuffer<float> YouTubeSlicer::sliceAndConcatenate (const juce::AudioBuffer<float>& source, double sampleRate,
                                                             double seconds)
{
    // One generator for all slicers, separate from the one in resolveVideo. drawShared includes
    // both ends, as StartDraw requires.
    static std::mt19937 generator { std::random_device {}() };
    static std::mutex generatorLock;
    return youtubeloop::sliceAndConcatenate (
        source, sampleRate, seconds, [] (int maxStart) { return drawShared (generator, generatorLock, 0, maxStart); },
        [this] { return threadShouldExit(); });
}

juce::File YouTubeSlicer::writeWav (const juce::AudioBuffer<float>& loop, double sampleRate, const juce::String& videoId)
{
    return youtubeloop::writeWav (loop, sampleRate, videoId, youtubeloop::getWavesFolder());
}

juce::String YouTubeSlicer::watchPageAddress (const juce::String& videoId) const
{
    // Escaping keeps the id a single parameter: "a&b" becomes "a%26b" instead of starting a second
    // one.
    return settings.watchPageHost + "/watch?v=" + juce::URL::addEscapeChars (videoId, true);
}

// Leaves success false and both file and title empty, so only the error text is filled.
void YouTubeSlicer::deliverFailure (const juce::String& error)
{
    Result result;
    result.error = error;
    deliver (result);
}

void YouTubeSlicer::deliver (const Result& result)
{
    // Callback and result are captured by value, because the slicer may be gone when the message
    // thread runs this.
    juce::MessageManager::callAsync ([callback = onComplete, result]
    {
        if (callback)
            callback (result);
    });
}

void YouTubeSlicer::setStatus (const juce::String& text)
{
    // Copied under the lock and posted after its release, so the lock is held only briefly and the
    // queued call does not refer to the slicer.
    std::function<void (const juce::String&)> callback;
    {
        const juce::ScopedLock guard (statusLock);
        if (text == lastStatus)
            return;
        lastStatus = text;
        callback = onStatus;
    }
    if (callback)
        juce::MessageManager::callAsync ([callback, text] { callback (text); });
}
} // namespace zarpo

/*
 * Renders a project to WAV files, and to MP3 on request, whole or by section, as a mix or with one
 * file per track. run() prepares the notes, fixes the track sets the renders share, picks one of
 * four render methods by scope and trackOutput, and then restores the project. Those methods send
 * their files through render() and convert(), report through step() and ask shouldStop() between
 * files. Once set, success is not taken back by a later failure.
 */
#include "core/ExportRenderJob.h"

#include "core/ExportNames.h"
#include "core/Logger.h"
#include "core/Mp3Conversion.h"
#include "core/SongRender.h"
#include "core/ZarpoProject.h"
#include "engine/AudioTrack.h"
#include "engine/Edit.h"
#include "engine/Renderer.h"

namespace zarpo
{
ExportRenderJob::ExportRenderJob (Setup s) : setup (std::move (s))
{
    base = exportnames::sanitizeFileName (setup.baseName);
}

ExportRenderJob::~ExportRenderJob() = default;

void ExportRenderJob::step (int k, const juce::String& text)
{
    // At least 1, so a setup without steps does not divide by zero.
    if (onProgress)
        onProgress ((double) k / (double) juce::jmax (1, setup.totalSteps), text);
}

bool ExportRenderJob::render (const juce::File& target, double startSeconds, double endSeconds, const juce::BigInteger& tracks,
                              const juce::BigInteger* feeders)
{
    engine::Renderer::Parameters parameters;
    parameters.edit = setup.edit;
    parameters.destFile = target;
    parameters.time = { startSeconds, endSeconds };
    parameters.tracksToDo = tracks;
    if (feeders != nullptr)
        parameters.tracksWithFeeders = *feeders;
    parameters.usePlugins = true;
    // The renderer gets the flag's address, not its value, so a cancel set during a long render
    // can still reach it.
    parameters.shouldCancel = &cancelRequested;
    // Every file is the song played from its start, so stems and mixes agree.
    if (song != nullptr)
    {
        // One SongRender serves the files in turn, so it is told the new start before each render.
        song->startAt (startSeconds);
        parameters.feed = song.get();
    }
    return engine::Renderer::renderToFile (parameters);
}

bool ExportRenderJob::convert (const juce::File& wav, const juce::File& mp3)
{
    const bool converted = convertToMp3 ? convertToMp3 (wav, mp3) : mp3conversion::convertWavToMp3 (wav, mp3);
    // Only this flag records the failure; success keeps what earlier renders set.
    if (! converted)
        mp3Failure = true;
    return converted;
}

int ExportRenderJob::trackIndex (const engine::AudioTrack* track) const
{
    // The cast only satisfies the array's element type; the pointer is compared, not written
    // through. A track that is not in the edit gives -1.
    return allTracks.indexOf (const_cast<engine::AudioTrack*> (track));
}

juce::BigInteger ExportRenderJob::trackSet (int index) const
{
    // With extras 4 and 5, index 1 gives bits 1, 4 and 5; a negative index gives the extras alone.
    auto set = extras;
    if (index >= 0)
        set.setBit (index);
    return set;
}

juce::String ExportRenderJob::mixName (const juce::String& prefix) const
{
    return prefix + "_" + setup.nameTag + "_Mix.wav";
}

juce::String ExportRenderJob::trackFileName (const ExportTrackInfo& track) const
{
    return exportnames::twoDigits (track.number) + "_" + track.name + "_" + setup.nameTag + ".wav";
}

void ExportRenderJob::run()
{
    step (0, "Pre-rendering MIDI...");
    // A song changes sections, scenes and seeds as it goes, so each file plays it along from its
    // start; without a song the graph's notes are pre-rendered once into clips.
    if (setup.project != nullptr)
    {
        const auto& arrangement = setup.project->getSongArrangement();
        if (arrangement.isSongMode() && arrangement.getNumSections() > 0)
            song = std::make_unique<SongRender> (*setup.project);
        else
            setup.project->prerenderMidiToClips (setup.renderLengthSeconds);
    }

    // A stop skips only the renders. The render methods leave their loops by break and come back
    // here, so the restore at the end still runs; an early return from this method would miss it.
    if (! shouldStop() && setup.edit != nullptr)
    {
        // A track's index in this list is its bit in the sets below, so the list is taken once and
        // kept for the whole job; the numbers in setup.tracks play no part in it.
        allTracks = setup.edit->getAllTracks();
        everything.clear();
        if (! allTracks.isEmpty())
            everything.setRange (0, allTracks.size(), true);

        extras.clear();
        if (setup.trackOutput == 1)
            for (int i = 0; i < allTracks.size(); ++i)
            {
                const auto name = allTracks[i]->getName();
                // The master name must match whole, while a bus return matches by its first
                // characters, so "~BusReturn2" counts too. These bits join each stem's set through
                // trackSet.
                if ((setup.includeMasteringChain && name == "~Master") || (setup.includeBusFx && name.startsWith ("~BusReturn")))
                    extras.setBit (i);
            }

        const bool perTrack = setup.trackOutput == 1;
        if (setup.scope == 1)
            perTrack ? renderSectionsPerTrack() : renderSectionsMixed();
        else
            perTrack ? renderWholePerTrack() : renderWholeMixed();
    }

    // The live project gets back what the renders changed.
    if (song != nullptr)
        song.reset();
    else if (setup.project != nullptr)
        setup.project->clearTemporaryMidiClips();
}

void ExportRenderJob::renderWholeMixed()
{
    step (1, "Rendering audio...");
    mixFile = setup.exportFolder.getChildFile (mixName (base));
    if (render (mixFile, 0.0, setup.renderLengthSeconds, everything, nullptr))
        success = true;

    if (setup.exportMp3 && mixFile.existsAsFile() && ! shouldStop())
    {
        step (2, "Converting to MP3...");
        convert (mixFile, mixFile.withFileExtension ("mp3"));
    }
}

void ExportRenderJob::renderWholePerTrack()
{
    int k = 1;
    for (const auto& track : setup.tracks)
    {
        if (shouldStop())
            break;
        step (k++, "Rendering track: " + track.name);
        const auto index = trackIndex (track.track);
        const auto set = trackSet (index);
        const auto file = setup.exportFolder.getChildFile (trackFileName (track));
        ZARPO_LOG (LogLevel::Info, "Export: rendering '%s' -> %s (bits=%s)", track.name.toRawUTF8(),
                   file.getFileName().toRawUTF8(), set.toString (2).toRawUTF8());
        // Without this check trackSet would leave only the extras to render, and setBit below
        // would get a negative index.
        if (index < 0)
        {
            ZARPO_LOG (LogLevel::Warn, "Export: track not found in edit, skipping");
            continue;
        }
        // The stem's own track alone, without the extras that set also holds, goes to the renderer
        // as tracksWithFeeders.
        juce::BigInteger own;
        own.setBit (index);
        if (render (file, 0.0, setup.renderLengthSeconds, set, &own))
            success = true;
        else
            ZARPO_LOG (LogLevel::Warn, "Export: render FAILED for '%s'", track.name.toRawUTF8());
    }

    if (! shouldStop())
    {
        // With four tracks the stems were steps 1 to 4, the mix is 5 and the MP3 is 6; a skipped
        // track still used its step.
        step (k++, "Rendering mix...");
        mixFile = setup.exportFolder.getChildFile (mixName (base));
        if (render (mixFile, 0.0, setup.renderLengthSeconds, everything, nullptr))
            success = true;
    }

    // mixFile is named only when the mix begins, so a stop among the stems leaves nothing here to
    // convert.
    if (setup.exportMp3 && mixFile != juce::File() && mixFile.existsAsFile() && ! shouldStop())
    {
        step (k, "Converting to MP3...");
        convert (mixFile, mixFile.withFileExtension ("mp3"));
    }
}

void ExportRenderJob::renderSectionsMixed()
{
    int k = 1, position = 1;
    for (const auto& section : setup.sections)
    {
        if (shouldStop())
            break;
        // position counts sections, k progress steps. The number keeps sections of one name apart:
        // two called Verse may become 01_Verse and 03_Verse.
        const auto prefix = exportnames::twoDigits (position++) + "_" + exportnames::sanitizeFileName (section.name);
        step (k, "Rendering section: " + section.name);
        const auto file = setup.exportFolder.getChildFile (mixName (prefix));
        if (render (file, section.startSeconds, section.endSeconds, everything, nullptr))
        {
            success = true;
            if (setup.exportMp3 && ! shouldStop())
            {
                step (k + 1, "Converting to MP3: " + section.name);
                convert (file, file.withFileExtension ("mp3"));
            }
            k += 2;
        }
        else
        {
            k += 1;
        }
    }
}

void ExportRenderJob::renderSectionsPerTrack()
{
    int k = 1, position = 1;
    for (const auto& section : setup.sections)
    {
        if (shouldStop())
            break;
        const auto prefix = exportnames::twoDigits (position++) + "_" + exportnames::sanitizeFileName (section.name);
        const auto folder = setup.exportFolder.getChildFile (prefix);
        folder.createDirectory();

        for (const auto& track : setup.tracks)
        {
            if (shouldStop())
                break;
            step (k++, "Rendering: " + section.name + " / " + track.name);
            const auto index = trackIndex (track.track);
            if (index < 0)
            {
                ZARPO_LOG (LogLevel::Warn, "Export: track not found in edit, skipping");
                continue;
            }
            juce::BigInteger own;
            own.setBit (index);
            if (render (folder.getChildFile (trackFileName (track)), section.startSeconds, section.endSeconds, trackSet (index), &own))
                success = true;
        }

        if (setup.exportMp3 && ! shouldStop())
        {
            step (k++, "Converting to MP3: " + section.name);
            // The WAV is a stepping stone inside the section's folder, while the MP3 goes beside
            // the folders, such as 02_Verse_120bpm_Mix.mp3. If the conversion fails the WAV stays,
            // and the folder with it.
            const auto wav = folder.getChildFile (mixName (prefix));
            const auto mp3 = setup.exportFolder.getChildFile (mixName (prefix)).withFileExtension ("mp3");
            if (render (wav, section.startSeconds, section.endSeconds, everything, nullptr))
            {
                // A section's MP3 mix is a file the export wrote, so it counts as success.
                if (convert (wav, mp3))
                {
                    success = true;
                    wav.deleteFile();
                }
            }
        }

        // A section folder that got nothing (every render cancelled or failed) is not left behind.
        if (folder.isDirectory() && folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
            folder.deleteFile();
    }
}
} // namespace zarpo

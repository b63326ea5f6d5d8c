/*
 * Takes an audio export from the settings dialog through a folder chooser to a render job, then
 * reports the outcome in the status line. The dialog and the chooser answer later, so their
 * callbacks hold a SafePointer and do nothing if the window has gone. The length and names are
 * settled before the folder is chosen. While the job runs, playback is released and exportRunning
 * is set, and both are put back once it returns.
 */
#include "ui/MainComponent.h"

#include "core/ExportNames.h"
#include "core/ExportableTracks.h"
#include "core/Logger.h"
#include "core/Mp3Conversion.h"
#include "core/ZarpoProject.h"
#include "engine/AudioTrack.h"
#include "engine/Edit.h"
#include "engine/TransportControl.h"
#include "ui/ExportThread.h"
#include "ui/common/FileChooserLauncher.h"
#include "ui/dialogs/ExportAudioDialog.h"

#include <cmath>

namespace zarpo
{
// When set, this runs the job in place of ExportThread. It returns true for a cancelled export,
// the opposite sense of runThread below.
std::function<bool (ExportRenderJob&)> MainComponent::runExportJob;

juce::String MainComponent::sanitizeFileName (const juce::String& text) { return exportnames::sanitizeFileName (text); }

bool MainComponent::convertWavToMp3 (const juce::File& wav, const juce::File& mp3)
{
    return mp3conversion::convertWavToMp3 (wav, mp3);
}

void MainComponent::exportAudio()
{
    // A host renders its own sessions: the plug-in has no audio export.
    if (pluginMode)
        return;
    ExportAudioDialog::show (*project, currentProjectFile, this,
                             [safe = juce::Component::SafePointer<MainComponent> (this)] (ExportSettings settings)
    {
        if (safe != nullptr)
            safe->performExport (settings);
    });
}

void MainComponent::performExport (ExportSettings settings)
{
    // Only a project that already has a file on disk is saved first. An unsaved one is exported as
    // it stands, under the name "Zarpo", with the chooser starting on the desktop.
    const bool hasFile = currentProjectFile.existsAsFile();
    if (hasFile)
        saveProject();

    // Scope 2 brings its own length. Scopes 0 and 1 use the arrangement's length in song mode, or
    // 120 seconds without one. Any other scope, or a tempo of zero in song mode, leaves 0 and is
    // refused below.
    double seconds = 0.0;
    if (settings.scope == 2)
    {
        seconds = settings.durationSeconds;
    }
    else if (settings.scope == 0 || settings.scope == 1)
    {
        const auto& arrangement = project->getSongArrangement();
        if (arrangement.isSongMode() && arrangement.getNumSections() > 0)
        {
            const auto tempo = project->getTempo();
            seconds = tempo > 0.0 ? arrangement.getTotalDurationSeconds (tempo, project->getClock().getBeatsPerBar()) : 0.0;
        }
        else
        {
            seconds = 120.0;
        }
    }
    // Written as a negated comparison so that NaN is refused along with zero and negative lengths.
    // The second test catches infinity.
    if (! (seconds > 0.0) || ! std::isfinite (seconds))
    {
        setStatus ("Invalid duration");
        return;
    }

    const auto baseName = hasFile ? currentProjectFile.getFileNameWithoutExtension() : juce::String ("Zarpo");
    const auto tag = exportnames::nameTag (project->getTempo(), project->isMasterKeyEnabled(), project->getMasterKeyRoot(),
                                           project->getMasterKeyScale());
    const auto start = hasFile ? currentProjectFile.getParentDirectory()
                               : juce::File::getSpecialLocation (juce::File::userDesktopDirectory);

    // The lambda captures copies of the settings, length and names, because this method has
    // returned by the time a folder is chosen. An empty File means that the chooser was cancelled.
    FileChooserLauncher::launch ({ "Choose Export Location", start, {}, FileChooserLauncher::Mode::folder },
                                 [safe = juce::Component::SafePointer<MainComponent> (this), settings, seconds, baseName, tag] (const juce::File& chosen)
    {
        if (safe != nullptr && chosen != juce::File())
            safe->exportIntoFolder (chosen, settings, seconds, baseName, tag);
    });
}

void MainComponent::exportIntoFolder (const juce::File& chosen, ExportSettings settings, double seconds, const juce::String& baseName,
                                      const juce::String& tag)
{
    auto* edit = project->getEdit();
    // Each export gets its own subfolder, named from the project and the current time, which is
    // what allows the whole folder to be deleted at the end if it stays empty.
    const auto folder = chosen.getChildFile (exportnames::exportFolderName (baseName, juce::Time::getCurrentTime()));
    if (edit == nullptr || ! folder.createDirectory().wasOk() || ! folder.isDirectory())
    {
        setStatus ("Could not create export folder");
        return;
    }

    auto tracks = getExportableTracks();
    if (tracks.empty() && settings.trackOutput == 1)
        ZARPO_LOG (LogLevel::Info, "Export: No individual tracks found for multitrack export, will render mix only");
    ZARPO_LOG (LogLevel::Info, "Export: scope=%d, trackOutput=%d, mp3=%s, duration=%.1fs", settings.scope, settings.trackOutput,
               settings.exportMp3 ? "yes" : "no", seconds);

    const auto& arrangement = project->getSongArrangement();
    ExportRenderJob::Setup setup;
    setup.project = project;
    setup.edit = edit;
    setup.scope = settings.scope;
    // Anything other than 1 is treated as 0, and stepCount below receives this cleaned value, so
    // the progress total matches what the job is told.
    setup.trackOutput = settings.trackOutput == 1 ? 1 : 0;
    setup.exportMp3 = settings.exportMp3;
    setup.includeBusFx = settings.includeBusFx;
    setup.includeMasteringChain = settings.includeMasteringChain;
    setup.renderLengthSeconds = seconds;
    setup.exportFolder = folder;
    setup.baseName = baseName;
    setup.nameTag = tag;
    // Must come before the move below, which empties tracks and would make the count zero.
    setup.totalSteps = exportnames::stepCount (settings.scope, setup.trackOutput, settings.exportMp3, (int) tracks.size(),
                                               arrangement.getNumSections());
    setup.tracks = std::move (tracks);
    if (settings.scope == 1)
    {
        const auto tempo = project->getTempo();
        const auto beatsPerBar = project->getClock().getBeatsPerBar();
        // At 120 BPM with 4 beats per bar, a bar lasts 4 * 60 / 120 = 2 seconds, so a section
        // starting at bar 8 and 4 bars long runs from 16 to 24 seconds.
        const auto secondsPerBar = tempo > 0.0 ? beatsPerBar * 60.0 / tempo : 0.0;
        for (const auto& section : arrangement.getSections())
            setup.sections.push_back ({ section.name, section.startBar * secondsPerBar,
                                        (section.startBar + section.lengthBars) * secondsPerBar });
    }

    // Playback has to stop before its context is freed, so that nothing is playing the edit when
    // the job starts to render it.
    project->stop();
    auto& transport = edit->getTransport();
    engine::TransportControl::ReallocationInhibitor inhibitor (transport);
    transport.freePlaybackContext();

    // Nothing else may play or snapshot the edit while the worker owns it.
    exportRunning = true;
    project->setPluginModulationPaused (true);
    releaseQwertyNotes();

    // The job takes over the setup. The local folder variable is still needed afterwards for the
    // empty check and the status text.
    ExportRenderJob job (std::move (setup));
    bool cancelled = false;
    if (runExportJob)
    {
        cancelled = runExportJob (job);
    }
    else
    {
        ExportThread thread (job);
        cancelled = ! thread.runThread();
    }

    // Reached after a finished, failed or cancelled job alike, so the flag, the modulation and the
    // playback context are restored in each case.
    exportRunning = false;
    project->setPluginModulationPaused (false);
    transport.ensureContextAllocated();

    // An export that wrote nothing leaves no folder behind.
    if (folder.findChildFiles (juce::File::findFiles, true).isEmpty())
        folder.deleteRecursively();

    // A failed MP3 conversion does not make the export a failure: it is only added to the message
    // when the job otherwise succeeded.
    if (! cancelled && job.succeeded())
        setStatus ("Exported to: " + folder.getFileName() + (job.mp3Failed() ? " (MP3 conversion failed)" : ""));
    else
        setStatus ("Export cancelled or failed");
}

std::vector<MainComponent::TrackInfo> MainComponent::getExportableTracks() const
{
    auto list = ExportableTracks::collect (*project, mixerNode);
    ZARPO_LOG (LogLevel::Info, "Export: found %d exportable tracks from mixer", (int) list.size());
    for (const auto& entry : list)
        ZARPO_LOG (LogLevel::Info, "  export track: '%s' (TE track='%s', muted=%s)", entry.name.toRawUTF8(),
                   entry.track->getName().toRawUTF8(), entry.track->isMuted (true) ? "yes" : "no");
    // Done after the logging, so the log shows the names as they were collected, while the job
    // gets the numbered ones.
    ExportableTracks::numberRepeatedNames (list);
    return list;
}
} // namespace zarpo

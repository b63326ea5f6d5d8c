/*
 * Runs the project's transport and tempo: the clock, the edit's transport, scenes, modulation and
 * nodes are started, stopped and rewound together in a fixed order. Starts, stops and tempo
 * changes are first offered to the Link session, and the local action follows here only when the
 * session does not take them. While the clock runs, followSongSections turns its position into
 * section changes, with lastSectionIndex remembering the section already entered.
 */
#include "core/project/ProjectTransport.h"

#include "audio/GranularPlugin.h"
#include "audio/MasteringChainPlugin.h"
#include "audio/Metronome.h"
#include "composition/CompositionNode.h"
#include "core/AnimationWake.h"
#include "core/Logger.h"
#include "core/ZarpoProject.h"
#include "core/project/LinkSync.h"
#include "core/project/MasterBus.h"
#include "modulation/AutomationSource.h"

#include "engine/DeviceManager.h"
#include "engine/Edit.h"
#include "engine/Engine.h"

#include <algorithm>

namespace zarpo
{
void ProjectTransport::play()
{
    // True means the session has taken the request, so starting here as well would act on it
    // twice. playInternal does the work without asking.
    if (! link.requestStartStopChange (true))
        playInternal();
}

void ProjectTransport::stop()
{
    if (! link.requestStartStopChange (false))
        stopInternal();
}

void ProjectTransport::prepareForPlayback()
{
    auto* edit = project.getEdit();
    // The master track with its mastering chain and bus returns is made on first need.
    if (edit != nullptr && master.getMasterTrack() == nullptr)
        master.ensureMasterTrack();

    auto* metronome = project.getMetronome();
    // Assigned even when there is no metronome, so the chain does not go on holding an earlier
    // pointer.
    if (auto* chain = dynamic_cast<MasteringChainPlugin*> (master.getMasteringPlugin()))
        chain->metronome = metronome;

    // The rate is read again at each start, so clicks follow a device whose rate has changed since
    // the last one. With no rate above zero, nothing is staged.
    const auto rate = project.getEngine().getDeviceManager().getSampleRate();
    if (metronome != nullptr && rate > 0.0)
        metronome->stageClicks (rate);
}

// Unlike playWithCountIn, this leaves lastSectionIndex alone: resuming inside the section that was
// playing does not recall its scene again.
void ProjectTransport::playInternal()
{
    ZARPO_LOG (LogLevel::Info, "Play");
    prepareForPlayback();
    auto& clock = project.getClock();
    // Before the first step, so no step posts what the scene frame will take.
    project.getSceneManager().followClock (project);
    clock.start();
    project.wakePluginModulation();
    project.getModulationMatrix().syncToPosition (clock.getCurrentBeat(), clock.getMasterTempo());
    if (auto* edit = project.getEdit())
        edit->getTransport().play (false);
    AnimationWake::notify();
}

void ProjectTransport::stopInternal()
{
    ZARPO_LOG (LogLevel::Info, "Stop");
    if (auto* edit = project.getEdit())
        edit->getTransport().stop (false, false, true);

    // The clock's thread is stopped before any node is reset, so no step runs during the reset.
    project.getClock().stop();

    if (auto* metronome = project.getMetronome())
        metronome->playing = false;

    auto& scenes = project.getSceneManager();
    // Scene work still queued or fading would otherwise go on changing parameters after the
    // transport has stopped.
    scenes.cancelPendingDeferredWork();
    scenes.cancelCrossfade();
    editTempoUpdate.cancelPendingUpdate();

    for (auto& node : project.getNodes())
        node->reset();

    // Free-running grains stop being scheduled, and those still sounding go at the next block.
    if (auto* edit = project.getEdit())
        for (auto* track : edit->getAudioTracks())
            for (auto* plugin : track->pluginList.getPlugins())
                if (auto* grains = dynamic_cast<GranularPlugin*> (plugin); grains != nullptr && grains->transportPlaying.exchange (false))
                    grains->resetRequested = true;

    for (auto& source : project.getModulationMatrix().getSourcesUnlocked())
        if (auto* automation = dynamic_cast<AutomationSource*> (source.get()); automation != nullptr && automation->isRecording())
            automation->stopRecording();
    AnimationWake::notify();
}

void ProjectTransport::playWithCountIn (double beats)
{
    // Written as a negated comparison so that NaN, like zero and negative lengths, falls back to a
    // plain play.
    if (! (beats > 0.0))
    {
        play();
        return;
    }

    // When the session takes the start, the count-in is dropped: its length is not passed on.
    if (link.requestStartStopChange (true))
        return;

    ZARPO_LOG (LogLevel::Info, "Play (count-in)");
    prepareForPlayback();
    auto& clock = project.getClock();
    if (auto* metronome = project.getMetronome())
        metronome->beatsPerBar = std::max (1, clock.getBeatsPerBar());

    // With no section remembered, the first one reached counts as new, so its scene and seed are
    // applied even if it was also the last one played.
    lastSectionIndex = -1;
    project.getConductorState().lastChordStep = -1.0;
    project.getSceneManager().followClock (project);
    // A count-in of 4 beats starts the clock at beat -4, so the music's beat 0 comes after four
    // beats.
    clock.startAtBeat (-beats);
    project.wakePluginModulation();
    // Tempo-synced sources start in step with the count-in's first click, as a plain play does.
    project.getModulationMatrix().syncToPosition (clock.getCurrentBeat(), clock.getMasterTempo());
    if (auto* edit = project.getEdit())
        edit->getTransport().play (false);
    AnimationWake::notify();
}

void ProjectTransport::resetPlayback()
{
    {
        // A rewind may come while the clock plays: no step may run between the nodes' resets.
        auto& clock = project.getClock();
        // The section and chord markers are cleared under the same lock as the clock, so the next
        // step sees beat 0 together with cleared markers.
        const juce::ScopedLock sl (clock.getLock());
        clock.reset();
        lastSectionIndex = -1;
        project.getConductorState().lastChordStep = -1.0;
        for (auto& node : project.getNodes())
            node->reset();
        for (auto& source : project.getModulationMatrix().getSourcesUnlocked())
            if (auto* automation = dynamic_cast<AutomationSource*> (source.get()))
                automation->reset();
        // A rewind is a seek to beat 0: tempo-synced sources start their cycle again with the clock.
        project.getModulationMatrix().syncToPosition (0.0, clock.getMasterTempo());
    }
    // Done after the clock lock is released, so the edit's transport does not do its work under
    // it.
    if (auto* edit = project.getEdit())
        edit->getTransport().setPosition (0.0);
    AnimationWake::notify();
}

void ProjectTransport::updateArrangementTransport()
{
    // The end is a number worked out at the time of the call: after a change to the sections, song
    // mode or beats per bar, this must run again. Song mode without sections is treated like song
    // mode off.
    auto& arrangement = project.getSongArrangement();
    auto& clock = project.getClock();
    if (arrangement.isSongMode() && arrangement.getNumSections() > 0)
        clock.setEndBeat (arrangement.getTotalBeats (clock.getBeatsPerBar()));
    else
        clock.setEndBeat (-1.0);
}

//==============================================================================
void ProjectTransport::applyTempoToEdit (double bpm)
{
    auto* edit = project.getEdit();
    if (edit == nullptr)
        return;

    // The edit takes the tempo as asked; only the clock limits it.
    edit->tempoSequence.insertTempo (0.0);
    edit->tempoSequence.getTempo (0)->setBpm (bpm);
}

void ProjectTransport::applyTempoLocally (double bpm)
{
    project.getClock().setMasterTempo (bpm);
    applyTempoToEdit (bpm);
    project.resyncAllWaveforms();
    AnimationWake::notify();
}

void ProjectTransport::setTempo (double bpm)
{
    // Stored before the session is asked, so the base tempo is the requested one whichever way the
    // proposal goes.
    baseTempo = bpm;
    if (! link.proposeTempo (bpm))
        applyTempoLocally (bpm);
}

// For rapid changes: the clock follows at once, while the edit's update is asynchronous. Triggers
// that arrive before it has run merge into one, and the waveform resync in applyTempoLocally is
// not run from here.
void ProjectTransport::setTempoRealtime (double bpm)
{
    baseTempo = bpm;
    if (link.proposeTempo (bpm))
        return;
    project.getClock().setMasterTempo (bpm);
    editTempoUpdate.triggerAsyncUpdate();
}

// Applies the tempo without proposing it, since it came from the session and would only be sent
// back there.
void ProjectTransport::followLinkTempo (double bpm)
{
    baseTempo = bpm;
    ZARPO_LOG (LogLevel::Info, "Link tempo change: %.1f BPM", bpm);
    applyTempoLocally (bpm);
}

//==============================================================================
// Real-time: [clock] under the clock lock ----------------------------------
void ProjectTransport::followSongSections() noexcept
{
    auto& arrangement = project.getSongArrangement();
    if (! arrangement.isSongMode() || arrangement.getNumSections() <= 0)
        return;

    auto& clock = project.getClock();
    // Bars count from 0: beat 9.5 with 4 beats per bar gives 2.375, so bar 2. The lower limit of 1
    // prevents a division by zero.
    const auto bar = (int) (clock.getCurrentBeat() / (double) std::max (1, clock.getBeatsPerBar()));
    const auto index = arrangement.getSectionIndexAtBar (bar);
    if (index < 0 || index == lastSectionIndex)
        return;

    // Set before the section is applied, so later steps in the same section return early and its
    // scene is recalled once per entry.
    lastSectionIndex = index;
    if (const auto* section = arrangement.getSection (index))
    {
        // A negative scene index leaves the current scene in place, and a seed of 0 below leaves
        // the random seed as it is, so 0 cannot be chosen as a section's seed.
        if (section->sceneIndex >= 0)
            project.getSceneManager().recallScene (section->sceneIndex, project, section->crossfadeBeats);
        if (section->randomSeed != 0)
            project.setRandomSeed (section->randomSeed);
        auto& conductor = project.getConductorState();
        // Read only on entering a section: a conductor enabled halfway through one gets its energy
        // and role at the next section change.
        if (conductor.enabled)
        {
            conductor.targetEnergy = section->energy;
            conductor.sectionRole = section->roleId;
        }
    }
    // Tempo-synced sources are realigned to the clock at each section change, whether or not the
    // section recalls a scene.
    project.getModulationMatrix().syncToPosition (clock.getCurrentBeat(), clock.getMasterTempo());
}
} // namespace zarpo

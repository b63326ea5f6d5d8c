#include "core/SongRender.h"

#include "composition/CompositionNode.h"
#include "composition/transformers/MarkovChain.h"
#include "core/ZarpoProject.h"
#include "engine/AudioTrack.h"
#include "engine/Edit.h"

#include <cmath>

namespace zarpo
{
SongRender::SongRender (ZarpoProject& p) : project (p)
{
    project.stopInternal();

    auto& scenes = project.getSceneManager();
    activeSceneBefore = scenes.getActiveSceneIndex();
    // Only a song that recalls scenes changes what a scene holds; others keep their nodes untouched.
    restoreScenes = songRecallsScenes();
    if (restoreScenes)
        scenes.captureFromProject (before, project);

    projectSeedBefore = project.getRandomSeed();
    for (auto& node : project.getNodes())
    {
        nodeSeedsBefore.emplace_back (node.get(), node->getRandomSeed());
        // A model that learns while it plays starts every render from what it knew.
        if (auto* chain = dynamic_cast<MarkovChain*> (node.get()))
            learnedBefore.emplace_back (chain, chain->getState());
    }

    auto& conductor = project.getConductorState();
    chordDegreeBefore = conductor.chordDegree;
    energyBefore = conductor.energy.load();
    targetEnergyBefore = conductor.targetEnergy;
    densityBefore = conductor.densityFactor;

    scenes.beginOfflinePlayback();
    project.prerendering = true;
}

SongRender::~SongRender()
{
    putProjectBack();
    // The notes the rewind ends are caught here, so none waits in a track for the next render.
    project.resetPlayback();
    forgetNotes();
    project.prerendering = false;
    project.getSceneManager().endOfflinePlayback (activeSceneBefore);

    // Live playback starts with nothing the last render left sounding.
    if (auto* edit = project.getEdit())
        for (auto* track : edit->getAudioTracks())
        {
            if (const auto found = held.find (track); found != held.end())
                for (int pitch = 0; pitch < 128; ++pitch)
                    if (found->second.test ((size_t) pitch))
                        track->injectLiveMidiMessage (juce::MidiMessage::noteOff (1, pitch));
        }
}

bool SongRender::songRecallsScenes() const
{
    const auto& arrangement = project.getSongArrangement();
    if (! arrangement.isSongMode())
        return false;
    for (const auto& section : arrangement.getSections())
        if (project.getSceneManager().isScenePopulated (section.sceneIndex))
            return true;
    return false;
}

void SongRender::putProjectBack()
{
    auto& scenes = project.getSceneManager();
    scenes.cancelCrossfade();
    if (restoreScenes)
        scenes.applySceneImmediate (before, project);

    const juce::ScopedLock sl (project.getClock().getLock());
    // The project's seed first: it hands itself to every node, which then gets its own back.
    project.setRandomSeed (projectSeedBefore);
    for (auto& node : project.getNodes())
        for (const auto& [seeded, seed] : nodeSeedsBefore)
            if (seeded == node.get())
                node->setRandomSeed (seed);
    for (auto& [chain, state] : learnedBefore)
        chain->setState (state);

    auto& conductor = project.getConductorState();
    conductor.chordDegree = chordDegreeBefore;
    conductor.energy = energyBefore;
    conductor.targetEnergy = targetEnergyBefore;
    conductor.densityFactor = densityBefore;
}

void SongRender::startAt (double startSeconds)
{
    auto& scenes = project.getSceneManager();
    putProjectBack();
    scenes.rewindOfflinePlayback();

    // An export is the song the seeds make, however long the project played live before.
    project.resetPlayback();
    project.restartRandomState();

    // The first section's scene is in place before the first block, so its gains start the file.
    const auto& arrangement = project.getSongArrangement();
    if (arrangement.isSongMode() && arrangement.getNumSections() > 0)
        scenes.recallSceneImmediate (arrangement.getSections().front().sceneIndex, project);

    // Notes left in a track's live queue (a stop's note-offs) would start this render alone.
    forgetNotes();
    if (auto* edit = project.getEdit())
        for (auto* track : edit->getAudioTracks())
            track->getLiveMidiQueue().discardAll();
    nextMs = 0.0;
    blockStart = -1.0;
    project.prerenderTime = 0.0;
    if (std::isfinite (startSeconds) && startSeconds > 0.0)
        playUntil (startSeconds);
    forgetNotes();
}

void SongRender::playUntil (double seconds)
{
    const auto endMs = seconds * 1000.0;
    auto& clock = project.getClock();
    while (nextMs < endMs)
    {
        project.prerenderTime = nextMs / 1000.0;
        clock.advanceManually (1.0);
        nextMs += 1.0;
    }
}

void SongRender::forgetNotes()
{
    for (auto& [track, sequence] : project.prerenderSequences)
        sequence.clear();
}

void SongRender::beginBlock (double startSeconds, int numSamples, double sampleRate)
{
    // The notes of the last block were taken by the tracks that sound; the rest are not heard.
    forgetNotes();
    firstBlock = blockStart < 0.0;
    blockStart = startSeconds;
    blockRate = sampleRate;
    playUntil (startSeconds + (double) numSamples / sampleRate);
}

void SongRender::addBlockMidi (const engine::AudioTrack& track, juce::MidiBuffer& buffer, int numSamples) noexcept
{
    // A render ends with the notes it cut still held: the next one starts with none sounding.
    auto& sounding = held[&track];
    if (firstBlock)
    {
        for (int pitch = 0; pitch < 128; ++pitch)
            if (sounding.test ((size_t) pitch))
                buffer.addEvent (juce::MidiMessage::noteOff (1, pitch), 0);
        sounding.reset();
    }

    const auto found = project.prerenderSequences.find (const_cast<engine::AudioTrack*> (&track));
    if (found == project.prerenderSequences.end())
        return;
    for (const auto* event : found->second)
    {
        const auto position = (int) std::llround ((event->message.getTimeStamp() - blockStart) * blockRate);
        const auto& message = event->message;
        buffer.addEvent (message, juce::jlimit (0, juce::jmax (0, numSamples - 1), position));
        if (message.isNoteOn())
            sounding.set ((size_t) message.getNoteNumber());
        else if (message.isNoteOff())
            sounding.reset ((size_t) message.getNoteNumber());
    }
}
} // namespace zarpo

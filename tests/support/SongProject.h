#pragma once

#include "audio/ZarpoPluginTypes.h"
#include "composition/MixerNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Rhythm.h"
#include "core/ZarpoProject.h"
#include "engine/Engine.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "support/HandDrivenProject.h"
#include "support/TempHome.h"

#include <memory>
#include <vector>

namespace zarpo::testing
{
/** A small song to generate from, built in code on a headless engine that knows the program's
    plug-ins: a two-bar C major melody into "pravino" (renamed "Melody Synth") into the Mixer's
    channel 0, and a one-bar drum rhythm (kick, snare, hi-hat) without an instrument. */
struct SongProject
{
    explicit SongProject (PolyrhythmClock::Environment clockEnvironment = handDrivenClock())
    {
        engine::registerBuiltInInstrumentsAndEffects (audioEngine.getPluginManager());
        registerZarpoPluginTypes (audioEngine.getPluginManager());
        project = std::make_unique<ZarpoProject> (audioEngine, std::move (clockEnvironment));

        mixer = add (std::make_unique<MixerNode>());

        auto melodyNode = std::make_unique<Pattern>();
        melodyNode->name = "Melody";
        melodyNode->states[0].length = 8.0;
        int i = 0;
        for (int pitch : { 60, 64, 67, 72, 69, 72, 76, 74 })
            melodyNode->states[0].notes.push_back (noteAt (i++ * 1.0, pitch, 1.0));
        melodyNode->reserveStorage();
        melody = add (std::move (melodyNode));

        melodySynth = project->loadInternalPluginAsNode ("pravino");
        melodySynth->name = "Melody Synth";
        project->connectNodes (melody, melodySynth);
        project->connectNodes (melodySynth, mixer, 0, 0);

        auto rhythm = std::make_unique<Rhythm>();
        rhythm->name = "Beat";
        auto& lanes = rhythm->states[0].lanes;            // lanes play 36, 38, 42, ...
        lanes[0].hits = { { 0.0, 0.9f }, { 2.0, 0.9f } };
        lanes[1].hits = { { 1.0, 0.8f }, { 3.0, 0.8f } };
        for (int h = 0; h < 8; ++h)
            lanes[2].hits.push_back ({ h * 0.5, 0.5f });
        drums = add (std::move (rhythm));
    }

    ~SongProject() { project.reset(); }

    template <typename Node>
    Node* add (std::unique_ptr<Node> node)
    {
        return static_cast<Node*> (project->addNode (std::move (node)));
    }

    /** An instrument of the program's own behind the drums, into the Mixer's channel 1. */
    PluginNode* giveDrumsAnInstrument()
    {
        auto* synth = project->loadInternalPluginAsNode ("tullox");
        project->connectNodes (drums, synth);
        project->connectNodes (synth, mixer, 0, 1);
        return synth;
    }

    static Note noteAt (double start, int pitch, double duration = 0.5, float velocity = 0.8f)
    {
        Note n;
        n.start = start;
        n.pitch = pitch;
        n.duration = duration;
        n.velocity = velocity;
        return n;
    }

    TempHome home;
    engine::Engine audioEngine { "ZarpoTest", nullptr, std::make_unique<HeadlessBehaviour>() };
    std::unique_ptr<ZarpoProject> project;
    MixerNode* mixer = nullptr;
    Pattern* melody = nullptr;
    PluginNode* melodySynth = nullptr;
    Rhythm* drums = nullptr;
};
} // namespace zarpo::testing

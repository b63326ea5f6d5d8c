/*
 * Sets up a project for canvas tests: the plug-in types are registered on the engine before the
 * project is created, and add() hands a node to the project and returns a typed pointer that does
 * not own it.
 */
#pragma once

#include "audio/ZarpoPluginTypes.h"
#include "core/ZarpoProject.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "support/HandDrivenProject.h"
#include "support/TempHome.h"

#include <memory>

namespace zarpo::testing
{
/** A project on an engine without devices, with the built-in plug-in types, driven by hand. */
struct CanvasProject
{
    CanvasProject()
    {
        engine::registerBuiltInInstrumentsAndEffects (audioEngine.getPluginManager());
        registerZarpoPluginTypes (audioEngine.getPluginManager());
        project = std::make_unique<ZarpoProject> (audioEngine, handDrivenClock());
    }

    ~CanvasProject() { project.reset(); }

    template <class Node>
    Node* add (std::unique_ptr<Node> node)
    {
        return static_cast<Node*> (project->addNode (std::move (node)));
    }

    // Declaration order counts: the engine lives inside the home's lifetime.
    TempHome home;
    engine::Engine audioEngine { "ZarpoTest", nullptr, std::make_unique<HeadlessBehaviour>() };
    std::unique_ptr<ZarpoProject> project;
};
} // namespace zarpo::testing

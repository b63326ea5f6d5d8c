/*
 * Wires one OSC service to the project: its callbacks drive transport, tempo and scenes, while the
 * OSC nodes receive the service itself. setService handles the nodes already present and
 * attachNode a later arrival, both through attachNodeTo, where a null target detaches.
 */
#include "core/project/ProjectOscControl.h"

#include "composition/OscInputNode.h"
#include "composition/OscOutputNode.h"
#include "core/ZarpoProject.h"

namespace zarpo
{
ProjectOscControl::~ProjectOscControl()
{
    // The callbacks capture this object, so they have to go before it does. The walk over the
    // nodes needs the project's node list to be still alive here.
    setService (nullptr);
}

void ProjectOscControl::setService (OscService* newService)
{
    clearCallbacks();
    service = newService;

    for (const auto& node : project.getNodes())
        attachNodeTo (*node, newService);

    if (newService == nullptr)
        return;

    newService->onTransportPlay = [this] { project.play(); };
    newService->onTransportStop = [this] { project.stop(); };
    newService->onTempoChange = [this] (double bpm) { project.setTempo (bpm); };
    // The last argument is the crossfade length in beats, so a scene recalled over OSC switches
    // without a fade.
    newService->onSceneRecall = [this] (int index) { project.getSceneManager().recallScene (index, project, 0.0); };
}

void ProjectOscControl::attachNode (CompositionNode& node)
{
    if (auto* s = service.get())
        attachNodeTo (node, s);
}

void ProjectOscControl::clearCallbacks()
{
    if (auto* old = service.get())
    {
        old->onTransportPlay = nullptr;
        old->onTransportStop = nullptr;
        old->onTempoChange = nullptr;
        old->onSceneRecall = nullptr;
    }
}

void ProjectOscControl::attachNodeTo (CompositionNode& node, OscService* target) const
{
    if (auto* input = dynamic_cast<OscInputNode*> (&node))
    {
        if (target != nullptr)
            input->attachToService (target);
        else
            input->detachFromService();
    }
    else if (auto* output = dynamic_cast<OscOutputNode*> (&node))
    {
        // The clock thread sends the node's notes through this pointer, under the clock lock.
        const juce::ScopedLock sl (project.getClock().getLock());
        output->oscService = target;
    }
}
} // namespace zarpo

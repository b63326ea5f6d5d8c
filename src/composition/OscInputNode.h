#pragma once

#include "composition/CompositionNode.h"
#include "core/OscService.h"

#include <atomic>
#include <functional>

namespace zarpo
{
/** Brings notes that arrive as OSC messages into the graph, through the program's OSC service. [msg]

    The node listens to the service it is attached to and leaves it when destroyed; a service that
    goes first is forgotten without a dangling pointer.
*/
class OscInputNode : public CompositionNode, public OscService::Listener
{
public:
    OscInputNode();
    ~OscInputNode() override;

    /** Leaves the service it listens to, if any, and listens to this one (null: none). */
    void attachToService (OscService* service);
    void detachFromService();
    OscService* getService() const noexcept { return oscService.get(); }

    int getActivityCounter() const override { return activityCounter.load(); }
    void process (double) override {}
    void reset() override {}

    juce::ValueTree getState() const override;
    /** Reads the addresses as stored; neither attaches nor detaches. */
    void setState (const juce::ValueTree& tree) override;

    /** Takes a note at this node's own note-on or note-off address (exact text) and passes it on. */
    void oscNoteReceived (const juce::String& address, int note, float velocity, bool isNoteOn) override;

    std::function<void (OscInputNode& node, int note, float velocity, bool isNoteOn)> onOscNote;
    juce::String noteAddress { "/note" };
    juce::String noteOffAddress { "/noteoff" };

private:
    juce::WeakReference<OscService> oscService;
    std::atomic<int> activityCounter { 0 };
};
} // namespace zarpo

/*
 * Mixes an aux bus into the track's buffer and watches the plugin's tree so that a new bus number
 * marks the edit's structure as changed. The number itself is not passed along while rendering, so
 * a change needs that mark to take effect.
 */
#include "engine/plugins/AuxReturnPlugin.h"

#include "engine/AuxBusSet.h"
#include "engine/Edit.h"

namespace zarpo::engine
{
const char* AuxReturnPlugin::xmlTypeName = "auxreturn";

AuxReturnPlugin::AuxReturnPlugin (PluginCreationInfo info) : Plugin (info)
{
    busNumber.refer (state, "busNum", 0);
    state.addListener (this);
}

AuxReturnPlugin::~AuxReturnPlugin()
{
    // The state belongs to the base class and outlives this part of the object, so listening has
    // to end here.
    state.removeListener (this);
}

void AuxReturnPlugin::setBusNumber (int bus)
{
    busNumber.setValue (bus);
}

void AuxReturnPlugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A ValueTree listener also hears about child trees, hence the check on the tree itself.
    if (tree != state || property != busNumber.getPropertyID())
        return;
    const auto before = busNumber.get();
    busNumber.refresh();
    // Compares both the refreshed setting and the tree's own number with the earlier value; a
    // difference in either is enough.
    if (busNumber.get() != before || (int) tree.getProperty (property) != before)
        if (auto* e = getEdit())
            e->markStructureChanged();
}

void AuxReturnPlugin::refreshFromState()
{
    busNumber.refresh();
}

// Real-time: [audio] -----------------------------------------------------------------------------
void AuxReturnPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    if (rc.destBuffer == nullptr || rc.auxBuses == nullptr)
        return;
    rc.auxBuses->addReturn (*rc.destBuffer, rc.bufferStartSample);   // silent when no send fed its bus
}
} // namespace zarpo::engine

/*
 * Handles what plug-ins have in common: identity, parameter values, the editor window and
 * initialisation. The state tree is the meeting point: parameters read their values from it when
 * they are added and again on a restore, and a flush writes them back. Initialisation is
 * remembered by its signature, so a repeated request does nothing until the sample rate, block
 * size or rendering flag changes.
 */
#include "engine/Plugin.h"

#include "engine/AudioTrack.h"
#include "engine/Edit.h"
#include "engine/Engine.h"

namespace zarpo::engine
{
namespace
{
const juce::Identifier idProperty ("id"), typeProperty ("type"), enabledProperty ("enabled");

// A new plug-in gets a fresh ID even when its state already carries one, so a state copied from
// another plug-in does not bring that ID along. Writing through info.state also reaches the
// plug-in's own state member, because both refer to the same tree.
EditItemID readOrCreateID (PluginCreationInfo& info)
{
    auto id = EditItemID::fromString (info.state.getProperty (idProperty).toString());
    if (! id.isValid() || info.isNewPlugin)
    {
        id = info.edit.createNewItemID();
        info.state.setProperty (idProperty, id.toString(), nullptr);
    }
    return id;
}
} // namespace

// PluginWindowState ------------------------------------------------------------------------------
void PluginWindowState::showWindowExplicitly()
{
    wasExplicitlyClosed = false;
    if (pluginWindow != nullptr)
    {
        pluginWindow->setVisible (true);
        pluginWindow->toFront (true);
        return;
    }
    if (auto* edit = plugin.getEdit())
        pluginWindow = edit->engine.getUIBehaviour().createPluginWindow (*this);
}

void PluginWindowState::closeWindowExplicitly()
{
    // The bounds must be read before the reset below deletes the window.
    if (pluginWindow != nullptr)
        lastWindowBounds = pluginWindow->getBounds();
    pluginWindow.reset();
    wasExplicitlyClosed = true;
}

bool PluginWindowState::isWindowShowing() const
{
    return pluginWindow != nullptr && pluginWindow->isVisible();
}

juce::Point<int> PluginWindowState::choosePositionForPluginWindow() const
{
    if (lastWindowBounds.has_value())
        return lastWindowBounds->getPosition();

    auto position = juce::Desktop::getMousePosition() - juce::Point<int> (100, 50);
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        // With a 1920 x 1080 user area at the origin, x runs from 20 to 1600 and y from 20 to 860,
        // so a mouse at (1900, 30) gives (1600, 20). The inner jmax keeps the upper limit from
        // falling below the lower one on a small display.
        const auto area = display->userArea.reduced (20);
        position.x = juce::jlimit (area.getX(), juce::jmax (area.getX(), area.getRight() - 300), position.x);
        position.y = juce::jlimit (area.getY(), juce::jmax (area.getY(), area.getBottom() - 200), position.y);
    }
    return position;
}

// Plugin -----------------------------------------------------------------------------------------
Plugin::Plugin (PluginCreationInfo info)
    : state (info.state), itemID (readOrCreateID (info)), edit (&info.edit)
{
    enabled.refer (state, enabledProperty, true);
    windowState = std::make_unique<PluginWindowState> (*this);
}

Plugin::~Plugin()
{
    // Deletes the window while the parameters still exist; by member order they would otherwise go
    // first.
    windowState.reset();
}

void Plugin::flushPluginStateToValueTree()
{
    for (auto* p : parameters)
        p->writeTo (state);
}

void Plugin::restorePluginStateFromValueTree (const juce::ValueTree& tree)
{
    if (! tree.isValid())
        return;
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        if (name != idProperty && name != typeProperty)
            state.setProperty (name, tree.getProperty (name), nullptr);
    }
    // A tree without children leaves the present ones in place. Children are copied because a tree
    // node can have only one parent.
    if (tree.getNumChildren() > 0)
    {
        state.removeAllChildren (nullptr);
        for (const auto& child : tree)
            state.appendChild (child.createCopy(), nullptr);
    }
    for (auto* p : parameters)
        p->readFrom (state);
    enabled.refresh();
    refreshFromState();
}

void Plugin::setEnabled (bool shouldBeEnabled)
{
    enabled.setValue (shouldBeEnabled);
}

void Plugin::removeFromParent()
{
    auto* owner = getOwnerTrack();
    if (owner == nullptr)
        return;
    // The list may hold the last reference; without this one the object could be deleted before
    // its state is detached below.
    const Ptr keepAlive (this);
    owner->pluginList.removePlugin (this);
    state.getParent().removeChild (state, nullptr);
    if (auto* e = owner->getEdit())
        e->markStructureChanged();
}

juce::Array<AutomatableParameter*> Plugin::getAutomatableParameters() const
{
    juce::Array<AutomatableParameter*> result;
    for (auto* p : parameters)
        result.add (p);
    return result;
}

AutomatableParameter* Plugin::getAutomatableParameterByID (const juce::String& paramID) const
{
    for (auto* p : parameters)
        if (p->paramID == paramID)
            return p;
    return nullptr;
}

void Plugin::showWindowExplicitly()
{
    windowState->showWindowExplicitly();
}

AutomatableParameter* Plugin::addParam (const juce::String& paramID, const juce::String& name,
                                        juce::NormalisableRange<float> range, float defaultValue,
                                        const juce::Identifier& stateProperty)
{
    auto* p = new AutomatableParameter (paramID, name, range, defaultValue, stateProperty);
    parameters.add (p);
    p->readFrom (state);
    return p;
}

void Plugin::initialiseIfNeeded (const PluginInitialisationInfo& info)
{
    // A changed signature, such as 44100 to 48000 Hz, calls initialise again with no deinitialise
    // in between.
    if (initialisedWith.has_value() && initialisedWith->sampleRate == info.sampleRate
        && initialisedWith->blockSizeSamples == info.blockSizeSamples && initialisedWith->isRendering == info.isRendering)
        return;
    initialise (info);
    initialisedWith = info;
}

void Plugin::deinitialiseIfNeeded()
{
    if (! initialisedWith.has_value())
        return;
    deinitialise();
    initialisedWith.reset();
}

void Plugin::markOrphaned()
{
    // A plug-in that a plan still holds stays initialised here.
    if (planUseCount == 0)
        deinitialiseIfNeeded();
    ownerTrack.store (nullptr);
    edit = nullptr;
}
} // namespace zarpo::engine

#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/AutomatableParameter.h"
#include "engine/EngineTypes.h"
#include "engine/Setting.h"

namespace zarpo::engine
{
class Edit;
class AudioTrack;
class Plugin;
struct AuxBusSet;

/** What a plug-in is made from: its edit, its state tree ("PLUGIN" with "type") and whether it is new
    (a new plug-in writes its defaults; an old one reads its values from the state). */
struct PluginCreationInfo
{
    Edit& edit;
    juce::ValueTree state;
    bool isNewPlugin = true;
};

struct PluginInitialisationInfo
{
    double sampleRate = 44100.0;
    int blockSizeSamples = 512;
    bool isRendering = false;
};

/** One block for one plug-in. destBuffer may be null; MIDI positions are relative to bufferStartSample. */
struct PluginRenderContext
{
    juce::AudioBuffer<float>* destBuffer = nullptr;
    int bufferStartSample = 0;
    int bufferNumSamples = 0;
    juce::MidiBuffer* bufferForMidiMessages = nullptr;
    double editTime = 0.0;     // seconds at the block start
    bool isPlaying = false;
    bool isRendering = false;

    // engine-internal
    AuxBusSet* auxBuses = nullptr;
    bool trackIsMuted = false;
    /** Set by the chain when the plug-in before left the buffer with finite samples only (it
        looked): a built-in effect then need not look at its input again. */
    bool inputKnownFinite = false;
    /** Set by a built-in processor that has made sure its output is finite. */
    mutable bool outputKnownFinite = false;
};

/** The editor window of one plug-in, made by the UI behaviour. Windows are not saved. [msg] */
struct PluginWindowState
{
    explicit PluginWindowState (Plugin& p) : plugin (p) {}

    Plugin& plugin;
    std::unique_ptr<juce::Component> pluginWindow;
    /** The engine does not close a locked window by itself. */
    bool windowLocked = false;
    bool wasExplicitlyClosed = false;
    /** Kept while the plug-in lives: where the window was when it last moved or closed. */
    std::optional<juce::Rectangle<int>> lastWindowBounds;

    /** Shows and raises the window, or asks the UI behaviour for one. Nothing once the plug-in's
        edit is gone. */
    void showWindowExplicitly();
    /** Remembers the bounds, deletes the window and marks it closed by the user. */
    void closeWindowExplicitly();
    bool isWindowShowing() const;
    /** The last bounds' top left, or a place near the mouse that keeps a 300 x 200 window on the
        main display. */
    juce::Point<int> choosePositionForPluginWindow() const;
};

/** The component a plug-in offers as its editor. */
class EditorComponent : public juce::Component
{
};

/** Base of every engine plug-in: the engine's own, the program's and hosted ones.

    Reference-counted: the owning list, the plan that runs it, the plug-in cache and any node may
    hold it. Its destructor always runs on the message thread. */
class Plugin : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Plugin>;
    using WindowState = PluginWindowState;
    using EditorComponent = zarpo::engine::EditorComponent;

    explicit Plugin (PluginCreationInfo);
    ~Plugin() override;

    juce::ValueTree state;
    const EditItemID itemID;

    /** Null once the edit is gone. [msg] */
    Edit* getEdit() const noexcept { return edit; }

    virtual juce::String getName() const = 0;
    virtual juce::String getPluginType() = 0;
    virtual juce::String getSelectableDescription() { return getName(); }

    /** Called before playback and on device changes, on the message or export thread, never audio. */
    virtual void initialise (const PluginInitialisationInfo&) = 0;
    virtual void deinitialise() = 0;
    /** [audio] once per block, only while initialised. */
    virtual void applyToBuffer (const PluginRenderContext&) = 0;
    /** Clears tails and voices: before a render [msg, export]; built-ins also after a NaN block [audio]. */
    virtual void reset() {}

    virtual bool isSynth() { return false; }
    virtual bool takesMidiInput() { return isSynth(); }
    virtual bool producesAudioWhenNoAudioInput() { return isSynth(); }
    virtual bool needsConstantBufferSize() { return false; }

    /** Parameter values into state. [msg] */
    virtual void flushPluginStateToValueTree();
    /** Copies the known properties and children of a tree into state and refreshes the values. [msg] */
    virtual void restorePluginStateFromValueTree (const juce::ValueTree&);

    virtual std::unique_ptr<EditorComponent> createEditor() { return {}; }

    /** [any] */
    bool isEnabled() const noexcept { return enabled.get(); }
    /** Disabled plug-ins are bypassed. [msg] */
    void setEnabled (bool);

    /** The track whose list holds the plug-in, or null. [any] */
    AudioTrack* getOwnerTrack() const noexcept { return ownerTrack.load(); }
    /** Takes the plug-in out of its list; the plug-in stays alive while referenced. [msg] */
    void removeFromParent();
    void deleteFromParent() { removeFromParent(); }

    juce::Array<AutomatableParameter*> getAutomatableParameters() const;
    AutomatableParameter* getAutomatableParameterByID (const juce::String& paramID) const;

    void showWindowExplicitly();
    std::unique_ptr<PluginWindowState> windowState;

    // engine-internal ------------------------------------------------------------------------
    /** Initialises when the signature differs from the last one. [msg, export] */
    void initialiseIfNeeded (const PluginInitialisationInfo&);
    /** Deinitialises when initialised. [msg, export] */
    void deinitialiseIfNeeded();
    bool isInitialised() const noexcept { return initialisedWith.has_value(); }
    void setOwnerTrack (AudioTrack* t) noexcept { ownerTrack.store (t); }
    /** The edit is gone: never processed again, no owner, no edit. [msg] */
    void markOrphaned();
    /** How many plans hold this plug-in; kept by the plans on the message thread. */
    int planUseCount = 0;

protected:
    /** Declares a parameter whose value is stored in stateProperty on a flush. [msg, constructor] */
    AutomatableParameter* addParam (const juce::String& paramID, const juce::String& name,
                                    juce::NormalisableRange<float>, float defaultValue,
                                    const juce::Identifier& stateProperty);

    /** Re-reads settings after the state changed; parameters are re-read by the base. [msg] */
    virtual void refreshFromState() {}

private:
    Edit* edit;
    std::atomic<AudioTrack*> ownerTrack { nullptr };
    Setting<bool> enabled;
    juce::ReferenceCountedArray<AutomatableParameter> parameters;
    std::optional<PluginInitialisationInfo> initialisedWith;

    JUCE_DECLARE_NON_COPYABLE (Plugin)
};
} // namespace zarpo::engine

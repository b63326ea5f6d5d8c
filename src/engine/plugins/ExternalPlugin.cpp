#include "engine/plugins/ExternalPlugin.h"

#include "engine/DeviceManager.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/MessageThreadNotifier.h"
#include "engine/OutsideText.h"
#include "engine/PluginManager.h"
#include "engine/plugins/Lv2QueueWarmUp.h"

namespace zarpo::engine
{
namespace
{
const juce::Identifier descriptionTag ("DESCRIPTION"), stateProperty ("state"), enabledProperty ("enabled"),
                       parameterValuesProperty ("parameterValues");

/** The hosted editor inside the engine's editor component. */
class HostedEditorComponent : public EditorComponent,
                              private juce::ComponentListener
{
public:
    explicit HostedEditorComponent (std::unique_ptr<juce::AudioProcessorEditor> e) : editor (std::move (e))
    {
        addAndMakeVisible (*editor);
        editor->addComponentListener (this);
        setSize (std::max (8, editor->getWidth()), std::max (8, editor->getHeight()));
    }

    ~HostedEditorComponent() override
    {
        editor->removeComponentListener (this);
        editor.reset();   // the editor goes before its processor's window
    }

    void resized() override { editor->setBounds (getLocalBounds()); }

private:
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
            setSize (std::max (8, editor->getWidth()), std::max (8, editor->getHeight()));
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
/** Runs fn on the message thread, waiting for it when called from another thread. */
template <typename Fn>
void runOnMessageThread (Fn&& fn)
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        fn();
        return;
    }
    using Callable = std::remove_reference_t<Fn>;
    messageManager->callFunctionOnMessageThread ([] (void* f) -> void*
    {
        (*static_cast<Callable*> (f))();
        return nullptr;
    }, &fn);
}
} // namespace

/** The per-block position a hosted instance reads through getPlayHead(). Written and read on the
    audio thread only, inside the block. */
class ExternalPlugin::PlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }

    void update (double seconds, double bpm, double quarterNotes, double sampleRate, bool playing) noexcept
    {
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setTimeInSeconds (seconds);
        info.setTimeInSamples ((int64_t) std::llround (seconds * sampleRate));
        info.setPpqPosition (quarterNotes);
        info.setPpqPositionOfLastBarStart (4.0 * std::floor (quarterNotes / 4.0));
        info.setBarCount ((int64_t) std::floor (quarterNotes / 4.0));
        info.setIsPlaying (playing);
        info.setIsRecording (false);
        info.setIsLooping (false);
    }

private:
    PositionInfo info;
};

/** Ties one wrapper parameter to one parameter of the instance, both ways. */
class ExternalPlugin::ParameterLink : public juce::AudioProcessorParameter::Listener,
                                      private MessageThreadNotifier::Client
{
public:
    ParameterLink (AutomatableParameter& w, juce::AudioProcessorParameter& h) : wrapper (w), hosted (h)
    {
        MessageThreadNotifier::add (*this);
        hosted.addListener (this);
    }

    ~ParameterLink() override
    {
        hosted.removeListener (this);
        MessageThreadNotifier::remove (*this);
    }

    /** The wrapper changed: on the message thread the instance hears at once; from elsewhere the
        change is only flagged, and the notification timer passes it on. [msg, clock, midi] */
    void wrapperChanged (float value)
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            sendToPlugin (value);
        else
            MessageThreadNotifier::flag (*this);
    }

    /** The instance changed a value itself: its editor, a preset, or its own processing on the
        audio thread. The wrapper takes it without a lock, a post or an allocation. [any] */
    void parameterValueChanged (int, float newValue) override
    {
        wrapper.setParameterFromSource (newValue, juce::sendNotification);
    }

    void parameterGestureChanged (int, bool) override {}

    /** After a state restore: the wrapper takes the instance's value without sending it back. [msg] */
    void refreshFromPlugin() { parameterValueChanged (0, hosted.getValue()); }

    float getWrapperValue() const noexcept { return wrapper.getCurrentValue(); }

    /** Wrapper and instance both take the value. [msg] */
    void setBoth (float value)
    {
        wrapper.setParameter (value, juce::sendNotification);
        sendToPlugin (value);
    }

private:
    void deliverPendingChange() override { sendToPlugin (wrapper.getCurrentValue()); }

    void sendToPlugin (float value)
    {
        if (hosted.getValue() != value)
            hosted.setValueNotifyingHost (value);
    }

    AutomatableParameter& wrapper;
    juce::AudioProcessorParameter& hosted;
};

const char* ExternalPlugin::xmlTypeName = "vst";

ExternalPlugin::ExternalPlugin (PluginCreationInfo info, const juce::PluginDescription* newDescription)
    : Plugin (info), playHead (std::make_unique<PlayHead>())
{
    if (newDescription != nullptr)
    {
        description = *newDescription;
        state.removeChild (state.getChildWithName (descriptionTag), nullptr);
        juce::ValueTree descriptionTree (descriptionTag);
        if (auto xml = description.createXml())
            descriptionTree.appendChild (juce::ValueTree::fromXml (*xml), nullptr);
        state.appendChild (descriptionTree, nullptr);
    }
    else
    {
        const auto saved = state.getChildWithName (descriptionTag);
        if (saved.getNumChildren() > 0)
            if (auto xml = saved.getChild (0).createXml())
                description.loadFromXml (*xml);
    }
    createInstance();
}

ExternalPlugin::~ExternalPlugin()
{
    JUCE_ASSERT_MESSAGE_THREAD
    *alive = false;
    windowState.reset();   // an open editor goes before its instance
    preparedInstance.store (nullptr);
    parameterLinks.clear();
    if (instance != nullptr)
    {
        instance->releaseResources();
        instance->setPlayHead (nullptr);
    }
    instance.reset();
    if (warmsLv2Queue)
        lv2queuewarmup::instanceDeleted();
}

juce::String ExternalPlugin::getName() const
{
    return description.name.isNotEmpty() ? description.name : juce::String ("Missing plug-in");
}

bool ExternalPlugin::isMidiEffect() const noexcept
{
    return ! description.isInstrument && description.numInputChannels == 0 && description.numOutputChannels == 0;
}

int ExternalPlugin::getLatencySamples() const noexcept
{
    return instance != nullptr ? instance->getLatencySamples() : 0;
}

// Loading ----------------------------------------------------------------------------------------
void ExternalPlugin::createInstance()
{
    auto* edit = getEdit();
    if (edit == nullptr)
        return;
    if (description.fileOrIdentifier.isEmpty())
    {
        loadError = "No plug-in description";
        return;
    }

    auto& formats = edit->engine.getPluginManager().pluginFormatManager;
    auto& devices = edit->engine.getDeviceManager();
    const auto rate = deviceSampleRate();
    const auto block = devices.getBlockSize() > 0 ? devices.getBlockSize() : 512;

    juce::AudioPluginFormat* format = nullptr;
    for (auto* f : formats.getFormats())
        if (f->getName() == description.pluginFormatName)
            format = f;

    if (format != nullptr && format->requiresUnblockedMessageThreadDuringCreation (description))
    {
        initialisingAsync = true;
        std::weak_ptr<bool> weakAlive (alive);
        formats.createPluginInstanceAsync (description, rate, block,
                                           [this, weakAlive] (std::unique_ptr<juce::AudioPluginInstance> created, const juce::String& error)
                                           {
                                               if (weakAlive.expired())
                                                   return;   // deleting the unwanted instance here, on the message thread
                                               initialisingAsync = false;
                                               instanceCreated (std::move (created), error);
                                               if (instance != nullptr)
                                                   if (auto* e = getEdit())
                                                       e->engine.getUIBehaviour().recreatePluginWindowContentAsync (*this);
                                           });
        return;
    }

    juce::String error;
    std::unique_ptr<juce::AudioPluginInstance> created;
    try
    {
        created = formats.createPluginInstance (description, rate, block, error);
    }
    catch (...)
    {
        created.reset();
        error = "the plug-in threw while loading";
    }
    instanceCreated (std::move (created), error);
}

void ExternalPlugin::instanceCreated (std::unique_ptr<juce::AudioPluginInstance> created, const juce::String& error)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (created == nullptr)
    {
        loadError = error.isNotEmpty() ? error : juce::String ("the plug-in could not be loaded");
        if (auto* edit = getEdit())
            ZARPO_ENGINE_LOG (edit->engine, EngineLogLevel::warn,
                              "Hosted plug-in '" + getName() + "' not loaded: " + loadError + " - audio passes through");
        return;
    }

    loadError.clear();
    instance = std::move (created);
    setUpInstance();
    if (auto* edit = getEdit(); edit != nullptr && description.pluginFormatName == "LV2")
    {
        warmsLv2Queue = true;
        lv2queuewarmup::instanceLoaded (edit->engine.getPluginManager().pluginFormatManager, description, loadingSampleRate());
    }
    applySavedStateToInstance();
    buildParameters();
    applySavedParameterValues();
    if (initialisedWith.has_value())
        prepareInstance (*initialisedWith);
}

double ExternalPlugin::loadingSampleRate() const
{
    if (initialisedWith.has_value() && initialisedWith->sampleRate > 0.0)
        return initialisedWith->sampleRate;
    return deviceSampleRate();
}

double ExternalPlugin::deviceSampleRate() const
{
    if (auto* edit = getEdit())
        if (const auto rate = edit->engine.getDeviceManager().getSampleRate(); rate > 0.0)
            return rate;
    return 44100.0;
}

void ExternalPlugin::setUpInstance()
{
    instance->enableAllBuses();

    // Stereo in and out where the plug-in has those buses and accepts it; otherwise its own layout.
    auto layout = instance->getBusesLayout();
    if (! layout.inputBuses.isEmpty())
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    if (! layout.outputBuses.isEmpty())
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    if (layout != instance->getBusesLayout() && instance->checkBusesLayoutSupported (layout))
        instance->setBusesLayout (layout);

    instance->setPlayHead (playHead.get());
}

void ExternalPlugin::applySavedStateToInstance()
{
    const auto text = state.getProperty (stateProperty).toString();
    if (instance == nullptr || text.isEmpty())
        return;
    juce::MemoryBlock data;
    if (! outsidetext::readBase64Block (text, data) || data.isEmpty())
    {
        if (auto* edit = getEdit())
            ZARPO_ENGINE_LOG (edit->engine, EngineLogLevel::warn,
                              "Hosted plug-in '" + getName() + "': saved state is damaged and was not applied");
        return;
    }
    instance->suspendProcessing (true);
    instance->setStateInformation (data.getData(), (int) data.getSize());
    instance->suspendProcessing (false);
}

void ExternalPlugin::applySavedParameterValues()
{
    // Some formats save the values they last processed, not the ones set since (LV2 does), so the
    // values are saved beside the state and win over it. A list that does not fit is ignored.
    const auto text = state.getProperty (parameterValuesProperty).toString();
    if (text.isEmpty())
        return;
    juce::StringArray tokens;
    tokens.addTokens (text, " ", {});
    tokens.removeEmptyStrings();
    if (tokens.size() != (int) parameterLinks.size())
        return;
    std::vector<float> values;
    for (auto& token : tokens)
    {
        const auto v = token.getFloatValue();
        if (! token.containsOnly ("0123456789.-+eE") || ! std::isfinite (v))
            return;
        values.push_back (juce::jlimit (0.0f, 1.0f, v));
    }
    for (size_t i = 0; i < values.size(); ++i)
        parameterLinks[i]->setBoth (values[i]);
}

void ExternalPlugin::buildParameters()
{
    if (! getAutomatableParameters().isEmpty())
        return;   // one set per instance
    const auto& hosted = instance->getParameters();
    for (int i = 0; i < hosted.size(); ++i)
    {
        auto* parameter = hosted[i];
        juce::String paramID (i);
        if (auto* withID = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (withID->getParameterID().isNotEmpty())
                paramID = withID->getParameterID();

        // Values live in the instance's own state, so the wrapper never writes a property.
        auto* wrapper = addParam (paramID, parameter->getName (100), { 0.0f, 1.0f }, parameter->getDefaultValue(),
                                  juce::Identifier ("hostedParameter"));
        auto link = std::make_shared<ParameterLink> (*wrapper, *parameter);
        link->refreshFromPlugin();
        std::weak_ptr<ParameterLink> weakLink (link);
        wrapper->onValueChanged = [weakLink] (float value)
        {
            if (auto l = weakLink.lock())
                l->wrapperChanged (value);
        };
        parameterLinks.push_back (std::move (link));
    }
}

// Life cycle -------------------------------------------------------------------------------------
void ExternalPlugin::initialise (const PluginInitialisationInfo& info)
{
    // Hosted instances are prepared on the message thread (formats assert it). From the export
    // thread the message thread is free, in the progress window's loop, so this waits for it.
    runOnMessageThread ([&]
    {
        initialisedWith = info;
        if (instance != nullptr)
            prepareInstance (info);
    });
}

void ExternalPlugin::prepareInstance (const PluginInitialisationInfo& info)
{
    // Off the audio side while it changes; the compile only initialises plug-ins no plan runs.
    preparedInstance.store (nullptr);
    // Some formats rebuild the instance from its last processed values in prepareToPlay (LV2
    // does) and report those back, which would drop a value set since: keep what was asked for.
    std::vector<float> wanted;
    for (auto& link : parameterLinks)
        wanted.push_back (link->getWrapperValue());
    instance->releaseResources();
    instance->setNonRealtime (info.isRendering);
    instance->setRateAndBufferSizeDetails (info.sampleRate, info.blockSizeSamples);
    instance->prepareToPlay (info.sampleRate, info.blockSizeSamples);
    for (size_t i = 0; i < parameterLinks.size(); ++i)
        parameterLinks[i]->setBoth (wanted[i]);
    numInputChannels = instance->getTotalNumInputChannels();
    numOutputChannels = instance->getTotalNumOutputChannels();
    scratch.setSize (std::max ({ numInputChannels, numOutputChannels, 1 }), info.blockSizeSamples);
    scratch.clear();
    preparedInstance.store (instance.get());
}

void ExternalPlugin::deinitialise()
{
    runOnMessageThread ([&]
    {
        initialisedWith.reset();
        preparedInstance.store (nullptr);
        if (instance != nullptr)
            instance->releaseResources();
    });
}

void ExternalPlugin::reset()
{
    runOnMessageThread ([this]
    {
        if (instance != nullptr)
            instance->reset();
    });
}

// State ------------------------------------------------------------------------------------------
void ExternalPlugin::flushPluginStateToValueTree()
{
    if (instance == nullptr)
        return;   // a plug-in that did not load keeps the text it was saved with
    juce::MemoryBlock data;
    instance->getStateInformation (data);
    const auto text = data.toBase64Encoding();
    if (state.getProperty (stateProperty).toString() != text)
        state.setProperty (stateProperty, text, nullptr);

    juce::StringArray values;
    for (auto& link : parameterLinks)
        values.add (juce::String (link->getWrapperValue(), 7));
    const auto valueText = values.joinIntoString (" ");
    if (valueText.isEmpty())
        state.removeProperty (parameterValuesProperty, nullptr);
    else if (state.getProperty (parameterValuesProperty).toString() != valueText)
        state.setProperty (parameterValuesProperty, valueText, nullptr);
}

void ExternalPlugin::restorePluginStateFromValueTree (const juce::ValueTree& tree)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! tree.isValid())
        return;
    if (tree.hasProperty (enabledProperty))
        setEnabled ((bool) tree.getProperty (enabledProperty));
    if (! tree.hasProperty (stateProperty))
        return;
    state.setProperty (stateProperty, tree.getProperty (stateProperty), nullptr);
    if (tree.hasProperty (parameterValuesProperty))
        state.setProperty (parameterValuesProperty, tree.getProperty (parameterValuesProperty), nullptr);
    else
        state.removeProperty (parameterValuesProperty, nullptr);
    applySavedStateToInstance();
    for (auto& link : parameterLinks)
        link->refreshFromPlugin();
    applySavedParameterValues();
}

std::unique_ptr<EditorComponent> ExternalPlugin::createEditor()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // One editor per instance: a second window would share (and later double-delete) it.
    if (instance == nullptr || ! instance->hasEditor() || instance->getActiveEditor() != nullptr)
        return {};
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    if (editor == nullptr)
        return {};
    return std::make_unique<HostedEditorComponent> (std::move (editor));
}

// Real-time: [audio] -----------------------------------------------------------------------------
void ExternalPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    auto* hosted = preparedInstance.load();
    if (hosted == nullptr || rc.bufferNumSamples <= 0)
        return;   // not loaded: the audio passes through

    const juce::ScopedTryLock lock (hosted->getCallbackLock());
    if (! lock.isLocked() || hosted->isSuspended())
        return;   // being reconfigured or restored: bypassed for this block

    const int n = std::min (rc.bufferNumSamples, scratch.getNumSamples());
    auto* edit = getEdit();
    const double sampleRate = hosted->getSampleRate();
    double bpm = edit != nullptr ? edit->tempoSequence.getBpm() : 120.0;
    double quarterNotes = rc.editTime * bpm / 60.0;
    if (edit != nullptr)
    {
        if (const auto host = edit->externalTimeSync.getHostPosition(); host.valid && host.bpm > 0.0)
        {
            bpm = host.bpm;
            quarterNotes = host.quarterNotes + (rc.editTime - host.seconds) * bpm / 60.0;
        }
    }
    playHead->update (rc.editTime, bpm, quarterNotes, sampleRate, rc.isPlaying);

    juce::MidiBuffer noMidi;
    auto& midi = rc.bufferForMidiMessages != nullptr ? *rc.bufferForMidiMessages : noMidi;
    auto* dest = rc.destBuffer;
    const int destChannels = dest != nullptr ? dest->getNumChannels() : 0;

    const int channels = std::max (numInputChannels, numOutputChannels);
    if (channels == 0)
    {
        // A MIDI effect: a buffer without channels, of the block's length.
        float* none[1] = { nullptr };
        juce::AudioBuffer<float> empty (none, 0, n);
        hosted->processBlock (empty, midi);
        return;
    }

    const int copiedIn = std::min (numInputChannels, destChannels);
    for (int ch = 0; ch < channels; ++ch)
    {
        if (ch < copiedIn)
            scratch.copyFrom (ch, 0, *dest, ch, rc.bufferStartSample, n);
        else
            scratch.clear (ch, 0, n);
    }

    juce::AudioBuffer<float> view (scratch.getArrayOfWritePointers(), channels, n);
    hosted->processBlock (view, midi);

    if (dest == nullptr || numOutputChannels == 0)
        return;
    for (int ch = 0; ch < destChannels; ++ch)
        dest->copyFrom (ch, rc.bufferStartSample, view, std::min (ch, numOutputChannels - 1), 0, n);
}
} // namespace zarpo::engine

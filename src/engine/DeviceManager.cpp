/*
 * Plays the attached contexts on each device block and keeps the lists of devices. The message
 * thread edits attached and publishes a copy of it through liveContexts; the audio side reads that
 * pointer and reports its progress in inCallback and callbackCount, which tell the publisher when
 * the old copy can be freed. In standalone mode, changes from the framework refresh the wave
 * devices and rebuild the contexts; hosted mode takes its rate, block size and load from the
 * hosted interface instead.
 */
#include "engine/DeviceManager.h"

#include <pthread.h>

#include "engine/EditPlaybackContext.h"
#include "engine/Engine.h"
#include "engine/WaveDeviceList.h"

namespace zarpo::engine
{
void JuceDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    // With the flag off the list is left as it came, so the framework is given no system devices.
    if (addSystemDeviceTypes)
        juce::AudioDeviceManager::createAudioDeviceTypes (types);
}

/** Feeds the framework's device callback into the attached contexts. */
class DeviceManager::StandaloneCallback : public juce::AudioIODeviceCallback
{
public:
    explicit StandaloneCallback (DeviceManager& d) : owner (d) {}

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        // The device's thread carries our name in system monitors once, at its first block.
        if (! named.exchange (true, std::memory_order_relaxed))
            pthread_setname_np (pthread_self(), "Audio device");
        owner.processContexts (inputs, numInputs, outputs, numOutputs, numSamples, sampleRate.load());
    }

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override
    {
        // The block callback is not told the rate, so it is kept from here for processContexts().
        sampleRate.store (device->getCurrentSampleRate());
        named.store (false, std::memory_order_relaxed);   // a new device may call from a new thread
    }
    void audioDeviceStopped() override { sampleRate.store (0.0); }

    std::atomic<double> sampleRate { 0.0 };

private:
    DeviceManager& owner;
    std::atomic<bool> named { false };
};

DeviceManager::DeviceManager (Engine& e)
    : engine (e), deviceManager (e.getEngineBehaviour().addSystemAudioIODeviceTypes()), hosted (*this)
{
    // Published before the callback is added, so that even the first block finds an array, if an
    // empty one.
    liveContexts.store (new ContextArray());
    standaloneCallback = std::make_unique<StandaloneCallback> (*this);
    deviceManager.addChangeListener (this);
    deviceManager.addAudioCallback (standaloneCallback.get());
    if (engine.getEngineBehaviour().autoInitialiseDeviceManager())
    {
        // Asks for no inputs and two outputs, with no saved setup, and falls back to a default
        // device on failure.
        const auto error = deviceManager.initialise (0, 2, nullptr, true);
        if (error.isNotEmpty())
            ZARPO_ENGINE_LOG (engine, EngineLogLevel::warn, "Audio device: " + error);
        // The framework delivers its change messages later, so this direct call fills the device
        // lists before the constructor returns.
        changeListenerCallback (&deviceManager);
    }
}

DeviceManager::~DeviceManager()
{
    // The callback goes first so that the device stops calling in. Publishing an empty list then
    // waits for any running block and frees the last array with contexts, which leaves just the
    // empty one to delete.
    deviceManager.removeAudioCallback (standaloneCallback.get());
    deviceManager.removeChangeListener (this);
    deviceManager.closeAudioDevice();
    publishContexts ({});
    delete liveContexts.exchange (nullptr);
}

double DeviceManager::getSampleRate() const
{
    if (hostedMode)
        return hosted.getSampleRate();
    if (auto* device = deviceManager.getCurrentAudioDevice())
        return device->getCurrentSampleRate();
    return 0.0;
}

int DeviceManager::getBlockSize() const
{
    if (hostedMode)
        return hosted.getBlockSize();
    if (auto* device = deviceManager.getCurrentAudioDevice())
        return device->getCurrentBufferSizeSamples();
    return 0;
}

double DeviceManager::getCpuUsage() const
{
    if (hostedMode)
        return hosted.getCpuUsage();
    return juce::jlimit (0.0, 1.0, deviceManager.getCpuUsage());
}

juce::Array<WaveInputDevice*> DeviceManager::getWaveInputDevices() const
{
    juce::Array<WaveInputDevice*> result;
    for (auto& d : waveInputs)
        if (d->isAvailable())
            result.add (d.get());
    return result;
}

juce::Array<WaveOutputDevice*> DeviceManager::getWaveOutputDevices() const
{
    juce::Array<WaveOutputDevice*> result;
    for (auto& d : waveOutputs)
        if (d->isAvailable())
            result.add (d.get());
    return result;
}

WaveOutputDevice* DeviceManager::getDefaultWaveOutDevice() const
{
    // Null when no output is available, as getFirst() on an empty array of pointers gives null;
    // the ID below is then an empty string.
    return getWaveOutputDevices().getFirst();
}

juce::String DeviceManager::getDefaultWaveOutDeviceID() const
{
    auto* device = getDefaultWaveOutDevice();
    return device != nullptr ? device->getDeviceID() : juce::String();
}

juce::Array<MidiInputDevice*> DeviceManager::getMidiInputDevices() const
{
    juce::Array<MidiInputDevice*> result;
    for (auto& d : midiInputs)
        result.add (d.get());
    return result;
}

void DeviceManager::setHostedDevices (int numInputChannels, int numOutputChannels)
{
    // From here on changeListenerCallback() returns at once, so a framework change cannot replace
    // the host's devices.
    hostedMode = true;
    for (auto& d : waveInputs)
        d->setAvailable (false);

    auto findInput = [this] (const juce::String& id) -> WaveInputDevice*
    {
        for (auto& d : waveInputs)
            if (d->getDeviceID() == id)
                return d.get();
        return nullptr;
    };
    if (numInputChannels > 0)
    {
        auto* input = findInput ("in:0");
        if (input == nullptr)
        {
            // A right channel of -1 stands for mono: two host inputs give channels 0 and 1, a
            // single one gives 0 and -1.
            waveInputs.push_back (std::make_unique<WaveInputDevice> ("Host Input", "in:0", 0, numInputChannels > 1 ? 1 : -1));
            input = waveInputs.back().get();
        }
        input->setAvailable (true);
    }
    for (auto& d : waveOutputs)
        d->setAvailable (d->getName() == "Host Output");
    // getWaveOutputDevices() lists available devices only, so this makes one just when the loop
    // above brought none back.
    if (numOutputChannels > 0 && getWaveOutputDevices().isEmpty())
        waveOutputs.push_back (std::make_unique<WaveOutputDevice> ("Host Output", "out:0", 0, numOutputChannels > 1 ? 1 : -1));
    if (midiInputs.empty())
        midiInputs.push_back (std::make_unique<MidiInputDevice> ("Host MIDI", "midi:host"));
}

// The rebuild loop runs over a copy of attached, so a context that attaches or detaches during its
// rebuild does not break the iteration. Without a running device the rate is 0 and no context is
// rebuilt.
void DeviceManager::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (hostedMode)
        return;
    updateStandaloneDevices();

    // A device that started or changed its rate gets plans that match it.
    if (getSampleRate() > 0.0 && getBlockSize() > 0)
        for (auto* context : std::vector<EditPlaybackContext*> (attached))
            context->rebuild();
}

namespace
{
/** Marks every device unavailable, then brings back or makes one per entry. A device whose id now
    names other channels is a new object; the old one stays, unavailable, for whoever holds it. */
template <class Device>
void matchDevices (std::vector<std::unique_ptr<Device>>& devices, const std::vector<WaveDeviceList::Entry>& entries)
{
    for (auto& d : devices)
        d->setAvailable (false);
    for (const auto& entry : entries)
    {
        // All four values must agree. If "out:0" comes back with another right channel, the ID
        // still matches but the device does not, and a new object is added.
        auto it = std::find_if (devices.begin(), devices.end(), [&] (const std::unique_ptr<Device>& d)
        {
            return d->getDeviceID() == entry.deviceID && d->getName() == entry.name
                   && d->getLeftChannel() == entry.left && d->getRightChannel() == entry.right;
        });
        if (it != devices.end())
            (*it)->setAvailable (true);
        else
            devices.push_back (std::make_unique<Device> (entry.name, entry.deviceID, entry.left, entry.right));
    }
}
} // namespace

void DeviceManager::updateStandaloneDevices()
{
    // Without an open device both lists stay empty, so matchDevices() leaves every wave device
    // unavailable.
    std::vector<WaveDeviceList::Entry> inputs, outputs;
    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        inputs = WaveDeviceList::fromChannels (device->getInputChannelNames(), device->getActiveInputChannels(), true);
        outputs = WaveDeviceList::fromChannels (device->getOutputChannelNames(), device->getActiveOutputChannels(), false);
    }
    matchDevices (waveInputs, inputs);
    matchDevices (waveOutputs, outputs);
}

// Contexts ---------------------------------------------------------------------------------------
void DeviceManager::attachContext (EditPlaybackContext& context)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (std::find (attached.begin(), attached.end(), &context) != attached.end())
        return;
    attached.push_back (&context);
    publishContexts (attached);
}

bool DeviceManager::detachContext (EditPlaybackContext& context)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto it = std::find (attached.begin(), attached.end(), &context);
    if (it == attached.end())
        return false;
    attached.erase (it);
    publishContexts (attached);
    return true;
}

std::vector<EditPlaybackContext*> DeviceManager::detachAllContexts()
{
    // Copied before the clearing, so the caller can hand the same list back to attachContexts().
    auto previous = attached;
    attached.clear();
    publishContexts ({});
    return previous;
}

void DeviceManager::attachContexts (const std::vector<EditPlaybackContext*>& contexts)
{
    for (auto* c : contexts)
        if (std::find (attached.begin(), attached.end(), c) == attached.end())
            attached.push_back (c);
    // Published once for the whole list, so there is one wait for the audio side rather than one
    // per context.
    publishContexts (attached);
}

void DeviceManager::publishContexts (std::vector<EditPlaybackContext*> contexts)
{
    // Filled completely before the exchange, so a block sees either the old list or the new one.
    // The old array is freed when this function ends, after the wait.
    auto fresh = std::make_unique<ContextArray>();
    fresh->contexts = std::move (contexts);
    std::unique_ptr<ContextArray> old (liveContexts.exchange (fresh.release()));
    // A block that loaded the old array may still be running: the array and every context in it
    // stay untouched until it ends.
    waitForBlockToEnd (inCallback, callbackCount);
}

void DeviceManager::waitForBlockToEnd (const std::atomic<bool>& running, const std::atomic<juce::uint64>& finishedBlocks)
{
    // The count is needed because blocks can follow each other closely. If it stood at 41 and now
    // reads 42, the block in question is over, even though the next one has already set running
    // again; that one loads the new array.
    const auto countBefore = finishedBlocks.load();
    auto lastWarn = juce::Time::getMillisecondCounter();
    int secondsWaited = 0;
    while (running.load() && finishedBlocks.load() == countBefore)
    {
        // Unsigned subtraction keeps the interval right when the millisecond counter wraps round
        // to 0.
        if (juce::Time::getMillisecondCounter() - lastWarn >= 1000)
        {
            lastWarn = juce::Time::getMillisecondCounter();
            ++secondsWaited;
            ZARPO_ENGINE_LOG (engine, EngineLogLevel::warn,
                              "Audio device: still waiting for a block to finish (" + juce::String (secondsWaited) + " s)");
        }
        juce::Thread::sleep (1);
    }
}

// Real-time: [audio] -----------------------------------------------------------------------------
void DeviceManager::processContexts (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                     int numSamples, double sampleRate) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    // Has to be set before liveContexts is loaded. The other way round, a publisher could find the
    // flag clear and free the array this block had just picked up.
    inCallback.store (true);
    // Contexts add to the outputs, so these must start at zero; with none attached the block is
    // silent. A channel pointer may be null and is skipped.
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);

    if (auto* array = liveContexts.load())
        for (auto* context : array->contexts)
            context->process (inputs, numInputs, outputs, numOutputs, numSamples, sampleRate);

    // Either of these two steps ends a wait, so both come after the last use of the array and its
    // contexts.
    inCallback.store (false);
    callbackCount.fetch_add (1);
}
} // namespace zarpo::engine

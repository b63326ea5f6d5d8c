/*
 * Hosts a complete engine inside a test, with no sound card: the test thread compiles the edit,
 * then pushes blocks through the hosted device and collects what comes back. settle() must come
 * before the blocks so that pending edits are in the plan, and both run() and runRaw() see to that
 * themselves. The host's delay of one block is removed by run() and kept by runRaw().
 */
#include "HeadlessEngine.h"

namespace zarpo::engine::testing
{
namespace
{
class NoDevicesBehaviour : public EngineBehaviour
{
public:
    explicit NoDevicesBehaviour (const double& share) : liveHelperShare (share) {}
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
    double getLiveHelperShare() override { return liveHelperShare; }

private:
    // A reference to the fixture's member, so that a test can change the share after construction.
    // The fixture declares that member before the engine, so it outlives this object.
    const double& liveHelperShare;
};
} // namespace

HeadlessEngine::HeadlessEngine (double rate, int block, bool initialiseHost)
    : sampleRate (rate), blockSize (block), latencyToDrop (block)
{
    engine = std::make_unique<Engine> ("Zarpo", nullptr, std::make_unique<NoDevicesBehaviour> (liveHelperShare));
    engine->setLogSink ([this] (int level, const char*, int, const juce::String& message) { log.push_back ({ level, message }); });
    engine->getPluginManager().createBuiltInType<TestSource>();
    engine->getPluginManager().createBuiltInType<TestMidi>();

    if (initialiseHost)
        host().initialise ({ rate, block, 2, 2, {}, {} });

    const auto editFile = engine->getTemporaryFileManager().getTempFile ("Untitled.zarpoedit");
    edit = Edit::createEmpty (*engine, { [editFile] { return editFile; }, [] (const juce::String& p) { return juce::File (p); } });
    edit->getTransport().endToEnd.setValue (true);
    edit->getTransport().ensureContextAllocated();
}

// The edit was made from the engine and goes first. The engine is reset by hand because its log
// sink writes to log, a member declared after it that would otherwise be destroyed before it.
HeadlessEngine::~HeadlessEngine()
{
    edit.reset();
    engine->purgeOrphans (true);
    engine.reset();
}

AudioTrack& HeadlessEngine::track (std::initializer_list<juce::String> pluginTypes, const juce::String& name)
{
    auto* t = edit->insertNewAudioTrack();
    if (name.isNotEmpty())
        t->setName (name);
    // Counting up from 0 keeps the given order and puts these plug-ins ahead of the ones a new
    // track already has.
    int index = 0;
    for (auto& type : pluginTypes)
        t->pluginList.insertPlugin (make (type), index++);
    return *t;
}

Plugin::Ptr HeadlessEngine::make (const juce::String& type)
{
    return edit->getPluginCache().createNewPlugin (type, {});
}

void HeadlessEngine::settle()
{
    edit->getTransport().ensureContextAllocated();
    edit->dispatchPendingUpdates();
}

juce::AudioBuffer<float> HeadlessEngine::run (int numBlocks, float inputValue)
{
    settle();
    juce::AudioBuffer<float> all (2, numBlocks * blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < numBlocks; ++b)
    {
        // Filled anew each time, because processBlock() leaves its output in the same buffer.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), inputValue, blockSize);
        host().processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            all.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
    }
    // The first run(20) at 64 samples makes 1280 and returns 1216; later calls return everything.
    // A first run(1) returns no samples at all, since its only block is the delay.
    const int drop = std::min (latencyToDrop, all.getNumSamples());
    latencyToDrop -= drop;
    juce::AudioBuffer<float> result (2, all.getNumSamples() - drop);
    for (int ch = 0; ch < 2; ++ch)
        result.copyFrom (ch, 0, all, ch, drop, result.getNumSamples());
    return result;
}

juce::AudioBuffer<float> HeadlessEngine::runRaw (const juce::AudioBuffer<float>& input, const std::vector<int>& hostBlockSizes)
{
    settle();
    juce::AudioBuffer<float> output (2, input.getNumSamples());
    juce::MidiBuffer midi;
    int position = 0;
    for (size_t i = 0; position < input.getNumSamples(); ++i)
    {
        // The sizes repeat in turn and the last block is cut to fit: sizes 64 and 100 over 200
        // samples give 64, 100 and 36. The list must not be empty, and it needs a size above zero
        // or the loop never ends.
        const int n = std::min (hostBlockSizes[i % hostBlockSizes.size()], input.getNumSamples() - position);
        juce::AudioBuffer<float> block (2, n);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, position, n);
        host().processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, position, block, ch, 0, n);
        position += n;
    }
    return output;
}

int HeadlessEngine::countLog (EngineLogLevel level) const
{
    return (int) std::count_if (log.begin(), log.end(), [level] (const LogLine& l) { return l.level == (int) level; });
}

WaveInputDevice* HeadlessEngine::hostInput() const
{
    for (auto* d : engine->getDeviceManager().getWaveInputDevices())
        if (d->getName() == "Host Input")
            return d;
    return nullptr;
}
} // namespace zarpo::engine::testing

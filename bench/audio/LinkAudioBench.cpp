/*
 * Times the two audio directions of a Link session inside one process: the master block going out
 * through the tap, and a received block coming in through the input plug-in, with a plain float
 * copy to compare against. Every benchmark builds its own BenchLink, whose factories hand the
 * controller a stub session and the in-process bus. That bus is the shared point: the tap commits
 * to it, and the input benchmark delivers into it by hand before asking the plug-in for a block.
 */
#include "audio/InProcessLinkAudioBus.h"
#include "audio/LinkAudioController.h"
#include "audio/LinkAudioInputPlugin.h"
#include "audio/LinkAudioMasterTap.h"
#include "audio/ZarpoPluginTypes.h"
#include "engine/Edit.h"
#include "engine/Engine.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int blockSize = 512;

struct Headless : zarpo::engine::EngineBehaviour
{
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

/** A Link session that never touches a network. */
struct QuietSession : zarpo::engine::LinkBackend
{
    void setCallbacks (Callbacks) override {}
    void enable (bool) override {}
    void enableStartStopSync (bool) override {}
    std::size_t getNumPeers() const override { return 0; }
    void requestTempo (double) override {}
    void requestStartStop (bool) override {}
    // Time and beat stand still at zero, so every run sees the same timeline.
    std::chrono::microseconds now() const noexcept override { return std::chrono::microseconds (0); }
    double beatAtTime (std::chrono::microseconds, double) const noexcept override { return 0.0; }
};

struct NoProject : zarpo::engine::AbletonLink::Listener
{
    void linkRequestedTempoChange (double) override {}
    void linkRequestedStartStopChange (bool) override {}
    void linkConnectionChanged() override {}
    void linkRequestedPositionChange (double) override {}
};

/** A controller on the in-process bus, a tap and an input plug-in subscribed to the tap. */
struct BenchLink
{
    BenchLink()
    {
        // Set before the controller is built, so that it gets the stub session and this bus. The
        // second factory captures this and returns a copy of the shared pointer, which lets the
        // benchmarks deliver into the same bus.
        zarpo::ZarpoLinkAudio::setFactories ([] (double) { return std::make_unique<QuietSession>(); },
                                             [this] { return bus; });
        controller = std::make_unique<zarpo::LinkAudioController> (project, 120.0);
        tap = std::make_unique<zarpo::LinkAudioMasterTap> (*controller, "Zarpo", (size_t) 16384);

        // The type has to be registered before the plug-in cache can create it by name.
        zarpo::registerLinkAudioInputType (engine.getPluginManager());
        const auto file = engine.getTemporaryFileManager().getTempFile ("Bench.zarpoedit");
        edit = zarpo::engine::Edit::createEmpty (engine, { [file] { return file; }, [] (const juce::String& p) { return juce::File (p); } });
        auto p = edit->getPluginCache().createNewPlugin (zarpo::LinkAudioInputPlugin::xmlTypeName, {});
        input = dynamic_cast<zarpo::LinkAudioInputPlugin*> (p.get());
        input->setController (controller.get());

        // The fixed seed gives the same noise each run. Samples span -1.2 to 1.2 (0.95 becomes
        // 1.08), so about one in six lies beyond full scale and the conversion meets such values
        // too.
        juce::Random r (7);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                master.setSample (ch, i, r.nextFloat() * 2.4f - 1.2f);
        // 512 frames of 2 channels make 1024 values.
        incoming.resize ((size_t) blockSize * 2, 1234);
    }

    ~BenchLink()
    {
        // Users go before what they use: the input lets go of the controller and its reference is
        // dropped before the edit, and the tap goes before the controller it was built on.
        // Clearing the factories last leaves no lambda holding a dead this.
        input->setController (nullptr);
        input = nullptr;
        edit.reset();
        tap.reset();
        controller.reset();
        zarpo::ZarpoLinkAudio::setFactories ({}, {});
    }

    std::shared_ptr<zarpo::InProcessLinkAudioBus> bus = std::make_shared<zarpo::InProcessLinkAudioBus>();
    NoProject project;
    std::unique_ptr<zarpo::LinkAudioController> controller;
    std::unique_ptr<zarpo::LinkAudioMasterTap> tap;
    zarpo::engine::Engine engine { "ZarpoBench", nullptr, std::make_unique<Headless>() };
    std::unique_ptr<zarpo::engine::Edit> edit;
    juce::ReferenceCountedObjectPtr<zarpo::LinkAudioInputPlugin> input;
    juce::AudioBuffer<float> master { 2, blockSize };
    std::vector<std::int16_t> incoming;
};

/** Baseline: copying the block's floats once, the least any publishing can cost. */
void BM_LinkAudio_BaselineCopyBlock (benchmark::State& state)
{
    BenchLink b;
    std::vector<float> out ((size_t) blockSize * 2);
    for (auto _ : state)
    {
        std::copy (b.master.getReadPointer (0), b.master.getReadPointer (0) + blockSize, out.begin());
        std::copy (b.master.getReadPointer (1), b.master.getReadPointer (1) + blockSize, out.begin() + blockSize);
        benchmark::DoNotOptimize (out.data());
    }
}
BENCHMARK (BM_LinkAudio_BaselineCopyBlock);

/** One 512-frame stereo master block converted and committed to the bus. */
void BM_LinkAudio_MasterTapProcessBlock (benchmark::State& state)
{
    BenchLink b;
    for (auto _ : state)
        b.tap->processBlock (b.master, 0, blockSize, 48000.0, 4.0);
}
BENCHMARK (BM_LinkAudio_MasterTapProcessBlock);

/** One 512-frame block received on the bus and played by the input plug-in. */
void BM_LinkAudio_InputApplyToBuffer (benchmark::State& state)
{
    BenchLink b;
    // The id must match the one given to deliver below.
    b.input->subscribe (77);
    juce::AudioBuffer<float> out (2, blockSize);
    zarpo::engine::PluginRenderContext rc;
    rc.destBuffer = &out;
    rc.bufferNumSamples = blockSize;
    for (auto _ : state)
    {
        // Delivery is off the clock, so only applyToBuffer is timed. Each iteration puts in 512
        // frames and asks for 512.
        state.PauseTiming();
        b.bus->deliver (77, b.incoming.data(), blockSize, 2, 48000);
        state.ResumeTiming();
        b.input->applyToBuffer (rc);
    }
}
BENCHMARK (BM_LinkAudio_InputApplyToBuffer);
} // namespace

#include "plugin/clap/RawClapHost.h"

#include <gtest/gtest.h>

namespace zarpo::testing::clap
{
TEST (ClapZarpoModules, EachVariantMakesItsProcessorActivatesProcessesAndGoesAway)
{
    struct Case { const char* file; const char* id; };
    const Case cases[] = {
        { ZARPO_CLAP_FX_MODULE, "com.quillmarsh.zarpo.fx" },
        { ZARPO_CLAP_INSTRUMENT_MODULE, "com.quillmarsh.zarpo.instrument" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        ClapModule module (c.file);
        ASSERT_NE (module.factory, nullptr);
        RawHost host;
        RawPlugin plugin (module, host, c.id);
        ASSERT_TRUE (plugin.initialised);
        ASSERT_TRUE (plugin.activate (48000.0, 256));
        InputEvents in;
        OutputEvents out;
        juce::AudioBuffer<float> input (2, 256), output;
        input.clear();
        EXPECT_EQ (plugin.process (256, in, out, nullptr, &input, &output), CLAP_PROCESS_CONTINUE);
        EXPECT_EQ (output.getNumSamples(), 256);
    }
}
} // namespace zarpo::testing::clap

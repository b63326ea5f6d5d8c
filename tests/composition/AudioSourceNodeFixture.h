#pragma once

#include "support/TempHome.h"
#include "support/WaveFiles.h"

#include <gtest/gtest.h>

#include <functional>

namespace zarpo::testing
{
/** An audio source node and a folder of source files; the working copies go to the private temporary folder. */
template <typename Node>
struct AudioSourceNodeFixture : ::testing::Test
{
    TempHome home;
    ScopedTempDirectory temp;
    Node node;

    /** A 16-bit file of the given name in the source folder, sample i of channel c being sampleAt (c, i). */
    juce::File writeSource (const juce::String& fileName, int channels, int samples, double rate,
                            const std::function<float (int, int)>& sampleAt)
    {
        const auto file = temp.getFolder().getChildFile (fileName);
        writeWaveFile (file, channels, rate, samples, sampleAt);
        return file;
    }
};
} // namespace zarpo::testing

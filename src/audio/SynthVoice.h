#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zarpo
{
/** One voice of a built-in synth: ignores the per-note expression the synths do not follow, and
    can put its random generators back to their first values. */
class SynthVoice : public juce::MPESynthesiserVoice
{
public:
    /** As in a new voice; the owning plug-in calls it when a render starts afresh. [msg, audio] */
    virtual void restartRandomState() noexcept = 0;

    void notePressureChanged() override {}
    void notePitchbendChanged() override {}
    void noteTimbreChanged() override {}
    void noteKeyStateChanged() override {}
};
} // namespace zarpo

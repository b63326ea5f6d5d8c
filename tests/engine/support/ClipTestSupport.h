#pragma once

#include <functional>
#include <vector>

#include "HeadlessEngine.h"

namespace zarpo::engine::testing
{
/** Turns MIDI into impulses: a note-on adds velocity / 127 on the left at its sample, a note-off
    adds 1 on the right. Lets a rendered file show where notes landed. */
class NoteImpulse : public Plugin
{
public:
    static const char* xmlTypeName;   // "test_note_impulse"
    explicit NoteImpulse (PluginCreationInfo info) : Plugin (info) {}

    juce::String getName() const override { return "Note Impulse"; }
    juce::String getPluginType() override { return xmlTypeName; }
    bool takesMidiInput() override { return true; }
    void initialise (const PluginInitialisationInfo&) override {}
    void deinitialise() override {}
    void applyToBuffer (const PluginRenderContext&) override;
};

/** Sets a flag on its first block, so a render can be cancelled from inside. */
class CancelAfterFirstBlock : public Plugin
{
public:
    static const char* xmlTypeName;   // "test_cancel"
    static std::atomic<bool>* flag;
    explicit CancelAfterFirstBlock (PluginCreationInfo info) : Plugin (info) {}

    juce::String getName() const override { return "Cancel"; }
    juce::String getPluginType() override { return xmlTypeName; }
    void initialise (const PluginInitialisationInfo&) override {}
    void deinitialise() override {}
    void applyToBuffer (const PluginRenderContext&) override
    {
        if (flag != nullptr)
            flag->store (true);
    }
};

/** Registers the two types above on the fixture's engine. */
void registerClipTestPlugins (HeadlessEngine&);

/** A stereo 48 kHz WAV of the samples, written into the fixture's temp folder. */
juce::File writeWav (HeadlessEngine&, const juce::String& name, const std::vector<float>& samples, double rate = 48000.0);
/** Reads a WAV back; empty when it cannot. */
juce::AudioBuffer<float> readWav (HeadlessEngine&, const juce::File&, double* rate = nullptr, int* bits = nullptr);
/** Frees the live context and renders every track over the range into a buffer. */
juce::AudioBuffer<float> renderAll (HeadlessEngine&, TimeRange);
} // namespace zarpo::engine::testing

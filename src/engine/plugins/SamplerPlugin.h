#pragma once

#include "engine/NonFiniteGuard.h"
#include "engine/Plugin.h"
#include "engine/plugins/SamplerSoundBank.h"
#include "engine/plugins/SamplerVoicePool.h"

namespace zarpo::engine
{
/** The engine's sampler ("sampler"): sounds from decoded files on key ranges, 32 voices. */
class SamplerPlugin : public Plugin
{
public:
    static const char* xmlTypeName;   // "sampler"
    using Ptr = juce::ReferenceCountedObjectPtr<SamplerPlugin>;

    explicit SamplerPlugin (PluginCreationInfo);
    ~SamplerPlugin() override;

    juce::String getName() const override { return "Sampler"; }
    juce::String getPluginType() override { return xmlTypeName; }
    bool isSynth() override { return true; }
    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override;
    void reset() override;
    void applyToBuffer (const PluginRenderContext&) override;

    // [msg] Each change is written into the state's SOUND children at once and reaches the
    // audio thread as a new sound set at its next block.

    /** Adds a sound on all keys, key note 60. An undecodable file gives a silent sound that keeps
        its name. Returns the new index, or -1 when the path is empty. */
    int addSound (const juce::String& mediaPath, const juce::String& name, double startSeconds,
                  double lengthSeconds, float gainDb);
    void removeSound (int index);

    /** Setters ignore an index out of range; notes are limited to 0..127, pan to -1..1. */
    void setSoundParams (int index, int keyNote, int minNote, int maxNote);
    void setSoundGains (int index, float gainDb, float pan);
    void setSoundOpenEnded (int index, bool);
    void setSoundMedia (int index, const juce::String& mediaPath);
    void setSoundName (int index, const juce::String& name);

    int getNumSounds() const noexcept { return bank.getNumSounds(); }
    /** Getters give an empty or zero value for an index out of range. */
    juce::String getSoundName (int index) const;
    int getKeyNote (int index) const;
    int getMinKey (int index) const;
    int getMaxKey (int index) const;
    float getSoundGainDb (int index) const;
    float getSoundPan (int index) const;
    bool isSoundOpenEnded (int index) const;
    juce::File getSoundFile (int index) const;
    juce::String getSoundMedia (int index) const;
    /** Whether the sound's file was decoded. */
    bool isSoundLoaded (int index) const;

protected:
    void refreshFromState() override;

private:
    void processBlock (const PluginRenderContext&);
    void writeSoundToState (int index);
    void rewriteAllSoundsInState();

    SamplerSoundBank bank;
    // audio only
    SamplerVoicePool voicePool;
    const SamplerSoundSet* currentSet = nullptr;
    NonFiniteGuard nonFinite { *this };
};
} // namespace zarpo::engine

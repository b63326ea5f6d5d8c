/*
 * Recognises the words for built-in instruments and effects and gives newly created ones their
 * starting sound. The synth gets a random row of the preset table and an effect gets fixed values
 * chosen by its word. The drum sampler needs files, so embedded WAV bytes are first copied to a
 * private temporary folder and the sampler is given the paths. Those copies can vanish between
 * runs, which is why a separate function writes them again and repoints existing sounds. Failures
 * are logged or skipped, not reported to the caller.
 */
#include "audio/InternalPluginHelpers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include "audio/KavrikDrumData.h"
#include "core/Logger.h"
#include "engine/PrivateFolder.h"
#include "engine/plugins/ChorusPlugin.h"
#include "engine/plugins/CompressorPlugin.h"
#include "engine/plugins/DelayPlugin.h"
#include "engine/plugins/EqualiserPlugin.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/plugins/LowPassPlugin.h"
#include "engine/plugins/PhaserPlugin.h"
#include "engine/plugins/ReverbPlugin.h"
#include "engine/plugins/SamplerPlugin.h"

namespace zarpo
{
// Levels: every row peaks at or below 0 dBFS at the instrument's own output when it plays the
// four-note chord root, major third, fifth, major seventh at velocity 100 on any root from C2 to C5
// (held 2 s, then released). A row that went over had only its master level lowered, so that its
// loudest chord peaks at -1 dBFS; its other values are as designed. FactoryLevelsTest renders
// every row this way.
// clang-format off
const std::array<PravinoPreset, 10> pravinoPresets { {
    { "Pluck",  { { { 3, -6, 0, 0, 0.5f }, { 3, -9, 0, 8, 0.5f }, { 0, -100, 0, 0, 0.5f }, { 0, -100, 0, 0, 0.5f } } }, 1, 85, 15, 0.4f,  0.001f, 0.25f, 0,  0.15f, 0.001f, 0.3f,  10, 0.2f,  -9.3f, 2, 8 },
    { "Velvet", { { { 1, -8, 0, 0, 0.5f }, { 1, -10, 12, 6, 0.5f }, { 2, -14, 0, -5, 0.5f }, { 0, -100, 0, 0, 0.5f } } }, 1, 95, 8, 0.1f,  0.6f, 0.5f, 85, 1.2f,  0.3f, 0.4f,  60, 0.5f,  -9.0f, 2, 8 },
    { "Blade",  { { { 3, -5, 0, 0, 0.5f }, { 3, -5, 0, 12, 0.5f }, { 3, -7, -12, -8, 0.5f }, { 0, -100, 0, 0, 0.5f } } }, 1, 75, 30, 0.3f,  0.001f, 0.15f, 70, 0.25f, 0.001f, 0.5f,  20, 0.3f,  -16.4f, 2, 6 },
    { "Glass",  { { { 1, -6, 0, 0, 0.5f }, { 1, -12, 12, 0, 0.5f }, { 1, -18, 24, 0, 0.5f }, { 2, -20, 36, 0, 0.5f } } }, 0, 69, 0, 0,  0.001f, 0.8f, 0, 0.6f,  0.01f, 0.3f,  50, 0.3f,  -6, 2, 8 },
    { "Drift",  { { { 5, -8, 0, 0, 0.45f }, { 5, -10, 0, 7, 0.55f }, { 1, -14, -12, 0, 0.5f }, { 0, -100, 0, 0, 0.5f } } }, 1, 70, 20, 0.5f,  0.8f, 0.6f, 75, 1,  0.5f, 0.8f,  30, 0.6f,  -6, 2, 6 },
    { "Ember",  { { { 3, -4, 0, 0, 0.5f }, { 5, -8, 0, 0, 0.35f }, { 0, -100, 0, 0, 0.5f }, { 0, -100, 0, 0, 0.5f } } }, 1, 60, 10, 0.2f,  0.001f, 0.2f, 60, 0.1f,  0.001f, 0.4f,  15, 0.15f, -4, 0, 1 },
    { "Frost",  { { { 2, -8, 0, 0, 0.5f }, { 2, -10, 12, 5, 0.5f }, { 6, -16, 0, 0, 0.5f }, { 0, -100, 0, 0, 0.5f } } }, 2, 55, 12, 0.15f, 0.4f, 0.3f, 80, 0.8f,  0.2f, 0.5f,  40, 0.4f,  -12.5f, 2, 6 },
    { "Volt",   { { { 5, -5, 0, 0, 0.5f }, { 3, -10, 12, 0, 0.5f }, { 0, -100, 0, 0, 0.5f }, { 0, -100, 0, 0, 0.5f } } }, 1, 80, 18, 0.25f, 0.001f, 0.1f, 75, 0.15f, 0.001f, 0.2f,  30, 0.15f, -6, 1, 1 },
    { "Haze",   { { { 1, -10, 0, 0, 0.5f }, { 2, -12, 0, -4, 0.5f }, { 6, -14, 0, 0, 0.5f }, { 0, -100, 0, 0, 0.5f } } }, 1, 90, 5, 0.2f,  1, 0.7f, 70, 1.5f,  0.6f, 0.5f,  50, 0.8f,  -6, 2, 8 },
    { "Spark",  { { { 3, -6, 0, 0, 0.5f }, { 5, -8, 7, 0, 0.3f }, { 1, -15, 24, 0, 0.5f }, { 0, -100, 0, 0, 0.5f } } }, 3, 65, 25, 0,  0.001f, 0.12f, 0, 0.08f, 0.001f, 0.15f, 0, 0.1f,  -6, 2, 8 },
} };
// clang-format on

const std::array<KavrikSound, 8> kavrikSounds { {
    { "Kick", "Kick_wav", 36 },
    { "Snare", "Snare_wav", 38 },
    { "Closed HH", "Closed_HH_wav", 42 },
    { "Open HH", "Open_HH_wav", 46 },
    { "Clap", "Clap_wav", 39 },
    { "Low Tom", "Low_Tom_wav", 45 },
    { "Crash", "Crash_wav", 49 },
    { "Ride", "Ride_wav", 51 },
} };

namespace
{
// The caller passes its own __LINE__, because the macro used in here would give the same line for
// all messages.
void logLine (LogLevel level, int line, const juce::String& message)
{
    Logger::getInstance().log (level, __FILE__, line, message);
}

/** "<system temp>/zarpo-<uid>/ZarpoKavrik", or an invalid file when it cannot be made safely. */
juce::File kavrikTempFolder()
{
    return engine::privatefolder::inUserRoot ("ZarpoKavrik");
}

/** The temporary copy of one embedded WAV; rewritten (through a temporary name and a rename) only
    when missing or of another size. Returned also when writing failed: callers test existence. */
juce::File writeEmbeddedWavToTemp (const juce::String& name, const void* data, size_t size)
{
    // An invalid folder must stop the work here, before a child path is built from it. The invalid
    // file returned then fails the caller's existence test like a failed write.
    const auto folder = kavrikTempFolder();
    if (folder == juce::File())
        return {};
    // Text up to the last slash is dropped and illegal characters are removed, so the result stays
    // a plain name inside the folder. A name without a slash is kept whole: "Closed HH" becomes
    // "Closed HH.wav".
    const auto fileName = juce::File::createLegalFileName (name.fromLastOccurrenceOf ("/", false, false)) + ".wav";
    const auto file = folder.getChildFile (fileName);
    // Only existence and byte count are compared; the contents are not read back. Skipping the
    // write also leaves alone a file that a sampler may have open.
    if (file.existsAsFile() && file.getSize() == (juce::int64) size)
        return file;

    // The temporary file is created beside the target, so the final step is a rename within one
    // folder and a reader never meets a half-written WAV. If the write fails, the target is left
    // as it was and the destructor deletes the temporary file.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    if (temporary.getFile().replaceWithData (data, size))
        temporary.overwriteTargetFileWithTemporary();
    return file;
}

// Reads the length from the WAV header in memory, so it doesn't depend on the temporary copy. As
// an example, 22050 frames at 44100 Hz give 0.5 seconds.
double embeddedLengthSeconds (const char* data, int size)
{
    juce::WavAudioFormat wav;
    // The false makes the stream read the embedded bytes in place instead of copying them, so data
    // must outlive the reader. The true makes the format delete the stream if no reader can be
    // made; otherwise the reader owns it.
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (data, (size_t) size, false), true));
    // A WAV that can't be parsed counts as one second long, which also avoids a division by zero
    // for a missing sample rate.
    if (reader == nullptr || reader->sampleRate <= 0.0)
        return 1.0;
    return (double) reader->lengthInSamples / reader->sampleRate;
}
} // namespace

bool isInternalInstrumentType (const juce::String& word)
{
    // The comparison is exact: "kavrik" matches, while "Kavrik" or a word with a trailing space
    // does not.
    for (const char* w : { "pravino", "zelzel", "melisk", "tullox", "kavrik" })
        if (word == w)
            return true;
    return false;
}

bool isInternalEffectType (const juce::String& word)
{
    // configureInternalEffectDefaults has a branch for each of these words, so a word added here
    // needs a branch there too, or it passes the check and configures nothing.
    for (const char* w : { "reverb", "delay", "eq", "compressor", "chorus", "phaser", "filter" })
        if (word == w)
            return true;
    return false;
}

bool isInternalInstrumentOrEffect (const juce::String& word)
{
    return isInternalInstrumentType (word) || isInternalEffectType (word);
}

void configurePravinoDefaults (engine::FourOscPlugin& synth)
{
    juce::Random random;
    configurePravinoDefaults (synth, random);
}

void configurePravinoDefaults (engine::FourOscPlugin& synth, juce::Random& random)
{
    // nextInt returns 0 up to but not including its argument, so with ten presets the index is 0
    // to 9. A generator with a known seed therefore gives a repeatable row.
    const auto& preset = pravinoPresets[(size_t) random.nextInt ((int) pravinoPresets.size())];
    // Continuous values go through the automatable parameters without notifying synchronously; the
    // discrete choices below, such as wave shape and voice count, are stored with setValue.
    auto set = [] (engine::AutomatableParameter* p, float v) { p->setParameter (v, juce::dontSendNotification); };

    // All four oscillators are written or none, as the rows have four entries. Unused entries
    // matter too: "Pluck" sets the first two to -6 and -9 dB and the others to -100 dB with shape
    // 0, which silences whatever the synth held there. With fewer oscillators the filter,
    // envelopes and level below are still applied.
    if (synth.getNumOscillators() >= 4)
        for (int i = 0; i < 4; ++i)
        {
            auto& osc = *synth.oscParams[i];
            const auto& values = preset.oscillators[(size_t) i];
            osc.waveShape.setValue (values.waveShape);
            set (osc.level, values.levelDb);
            set (osc.tune, values.tuneSemitones);
            set (osc.fineTune, values.fineTuneCents);
            set (osc.pulseWidth, values.pulseWidth);
        }

    synth.filterType.setValue (preset.filterType);
    set (synth.filterFreq, preset.filterFreq);
    set (synth.filterResonance, preset.filterResonance);
    set (synth.filterAmount, preset.filterAmount);
    set (synth.ampAttack, preset.ampAttack);
    set (synth.ampDecay, preset.ampDecay);
    set (synth.ampSustain, preset.ampSustain);
    set (synth.ampRelease, preset.ampRelease);
    set (synth.filterAttack, preset.filterAttack);
    set (synth.filterDecay, preset.filterDecay);
    set (synth.filterSustain, preset.filterSustain);
    set (synth.filterRelease, preset.filterRelease);
    synth.voiceMode.setValue (preset.voiceMode);
    synth.voices.setValue (preset.voices);
    set (synth.masterLevel, preset.masterLevelDb);

    logLine (LogLevel::Info, __LINE__, "Pravino: Loaded preset '" + juce::String (preset.name) + "'");
}

// Adds to whatever sounds the sampler already has; nothing is cleared first. A sound whose
// resource or file is missing is logged and skipped, and the rest still load.
void configureKavrikDefaults (engine::SamplerPlugin& sampler)
{
    for (const auto& sound : kavrikSounds)
    {
        int size = 0;
        const char* data = KavrikDrumData::getNamedResource (sound.resourceName, size);
        if (data == nullptr || size <= 0)
        {
            logLine (LogLevel::Error, __LINE__, "Kavrik: Missing embedded sample for " + juce::String (sound.name));
            continue;
        }
        const auto file = writeEmbeddedWavToTemp (sound.name, data, (size_t) size);
        if (! file.existsAsFile())
        {
            logLine (LogLevel::Error, __LINE__, "Kavrik: Failed to write temp WAV for " + juce::String (sound.name));
            continue;
        }

        sampler.addSound (file.getFullPathName(), sound.name, 0.0, embeddedLengthSeconds (data, size), kavrikSoundGainDb);
        // The position is taken from the sampler's count, not from the table, since a skipped
        // sound makes the two differ: in an empty sampler without the snare, "Closed HH" lands at
        // 1 although its row is 2. This relies on addSound appending at the end.
        const int index = sampler.getNumSounds() - 1;
        // The same note is given three times, which keeps the sound to a single key: the kick gets
        // 36, 36, 36.
        sampler.setSoundParams (index, sound.midiNote, sound.midiNote, sound.midiNote);
        sampler.setSoundGains (index, kavrikSoundGainDb, 0.0f);
        sampler.setSoundOpenEnded (index, false);
        logLine (LogLevel::Debug, __LINE__,
                 "Kavrik: Loaded " + juce::String (sound.name) + " on MIDI note " + juce::String (sound.midiNote));
    }
    logLine (LogLevel::Info, __LINE__, "Kavrik: Default drum kit configured with 8 samples");
}

void regenerateKavrikDefaultMedia (engine::SamplerPlugin& sampler)
{
    // The smaller count bounds both sides: a sampler with three sounds has three handled, and one
    // with twelve keeps its last four untouched.
    const int slots = std::min (sampler.getNumSounds(), (int) kavrikSounds.size());
    for (int j = 0; j < slots; ++j)
    {
        // Slots and rows are paired by position, not by name, so reordering the table would give
        // existing samplers other drums.
        const auto& sound = kavrikSounds[(size_t) j];
        int size = 0;
        const char* data = KavrikDrumData::getNamedResource (sound.resourceName, size);
        // Here and after a failed write the slot keeps its present media and name.
        if (data == nullptr || size <= 0)
            continue;
        const auto file = writeEmbeddedWavToTemp (sound.name, data, (size_t) size);
        if (! file.existsAsFile())
            continue;
        // Only the path and the name are replaced; notes, gains and lengths set on the sound are
        // not written here.
        sampler.setSoundMedia (j, file.getFullPathName());
        sampler.setSoundName (j, sound.name);
    }
}

// The word selects the branch and the cast then confirms the class, so a mismatch leaves the
// plug-in unchanged and logs nothing. The pointer is taken by value and keeps the plug-in alive
// during the call.
void configureInternalEffectDefaults (engine::Plugin::Ptr plugin, const juce::String& word)
{
    if (plugin == nullptr || ! isInternalEffectType (word))
        return;
    auto set = [] (engine::AutomatableParameter* p, float v) { p->setParameter (v, juce::dontSendNotification); };

    if (word == "reverb")
    {
        if (auto* reverb = dynamic_cast<engine::ReverbPlugin*> (plugin.get()))
        {
            set (reverb->roomSizeParam, 0.5f);
            set (reverb->dampParam, 0.5f);
            set (reverb->wetParam, 0.33f);
            set (reverb->dryParam, 0.4f);
            set (reverb->widthParam, 1.0f);
            logLine (LogLevel::Info, __LINE__, "Internal effect: Reverb configured with defaults");
        }
    }
    else if (word == "delay")
    {
        if (auto* delay = dynamic_cast<engine::DelayPlugin*> (plugin.get()))
        {
            // 375 ms is three quarters of a 500 ms beat at 120 BPM. The feedback of -10 dB leaves
            // about 0.32 of the level for each repeat.
            delay->lengthMs.setValue (375);
            set (delay->feedbackParam, -10.0f);
            set (delay->mixParam, 0.3f);
            logLine (LogLevel::Info, __LINE__, "Internal effect: Delay configured with defaults");
        }
    }
    else if (word == "eq")
    {
        if (auto* eq = dynamic_cast<engine::EqualiserPlugin*> (plugin.get()))
        {
            eq->resetToDefault();
            logLine (LogLevel::Info, __LINE__, "Internal effect: EQ configured with defaults (flat)");
        }
    }
    else if (word == "compressor")
    {
        if (auto* compressor = dynamic_cast<engine::CompressorPlugin*> (plugin.get()))
        {
            // Only threshold and ratio are written; attack, release and output level stay as the
            // new plug-in has them.
            compressor->setThreshold (0.25f);
            compressor->setRatio (4.0f);
            logLine (LogLevel::Info, __LINE__, "Internal effect: Compressor configured with defaults");
        }
    }
    else if (word == "chorus")
    {
        if (auto* chorus = dynamic_cast<engine::ChorusPlugin*> (plugin.get()))
        {
            chorus->depthMs.setValue (3.0f);
            chorus->width.setValue (0.5f);
            chorus->speedHz.setValue (1.0f);
            chorus->mixProportion.setValue (0.5f);
            logLine (LogLevel::Info, __LINE__, "Internal effect: Chorus configured with defaults");
        }
    }
    else if (word == "phaser")
    {
        if (auto* phaser = dynamic_cast<engine::PhaserPlugin*> (plugin.get()))
        {
            phaser->depth.setValue (0.5f);
            phaser->rate.setValue (1.0f);
            phaser->feedback.setValue (0.7f);
            logLine (LogLevel::Info, __LINE__, "Internal effect: Phaser configured with defaults");
        }
    }
    else if (word == "filter")
    {
        if (auto* filter = dynamic_cast<engine::LowPassPlugin*> (plugin.get()))
        {
            // Only the frequency is set. The filter mode is left at the plug-in's own, so the "LP"
            // in the message depends on that default.
            set (filter->frequencyParam, 5000.0f);
            logLine (LogLevel::Info, __LINE__, "Internal effect: Multimode Filter configured with defaults (LP 5000 Hz)");
        }
    }
}
} // namespace zarpo

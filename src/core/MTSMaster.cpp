/*
 * Keeps one tuning, built from a scale file and a keyboard-mapping file, and pushes it to the
 * MTS-ESP runtime while registered. Loading either file rebuilds the whole tuning from that file
 * plus the remembered path of the other, swaps it in and then calls applyTuning. That call does
 * nothing until registerAsMaster has succeeded, so files may be loaded before or after
 * registering. The two per-note queries read the swapped-in tuning directly and need no
 * registration.
 */
#include "core/MTSMaster.h"

#include "core/Logger.h"
#include "core/mts/MTSMasterGlue.h"
#include "core/tuning/TuningError.h"

#include <array>
#include <cmath>

namespace zarpo
{
namespace
{
std::string pathOf (const juce::File& file) { return file.getFullPathName().toStdString(); }

// An empty path or a file that has since gone gives equal temperament. A parse error is not
// handled here but travels on to the catch in the loading method.
Tunings::Scale scaleFromStoredFile (const juce::String& path)
{
    const juce::File file (path);
    return path.isNotEmpty() && file.existsAsFile() ? Tunings::readSCLFile (pathOf (file))
                                                    : Tunings::evenTemperament12NoteScale();
}

Tunings::KeyboardMapping mappingFromStoredFile (const juce::String& path)
{
    const juce::File file (path);
    return path.isNotEmpty() && file.existsAsFile() ? Tunings::readKBMFile (pathOf (file))
                                                    : Tunings::defaultKeyboardMapping();
}
} // namespace

MTSESPMaster& MTSESPMaster::getInstance()
{
    static MTSESPMaster instance;
    return instance;
}

MTSESPMaster::MTSESPMaster() : tuning (std::make_unique<const Tunings::Tuning>())
{
    // The logger is made first, so it is destroyed after this instance's last line at exit.
    Logger::getInstance();
}

MTSESPMaster::~MTSESPMaster()
{
    deregisterAsMaster();
}

bool MTSESPMaster::registerAsMaster()
{
    // A repeated call returns here without publishing again; the tuning was sent on registering
    // and goes out again on every change.
    if (registered.load())
        return true;

    if (! mts::master::MTS_CanRegisterMaster())
    {
        ZARPO_LOG (LogLevel::Error, "MTS-ESP: Cannot register as master  -  another master is already active");
        return false;
    }

    mts::master::MTS_RegisterMaster();
    // The flag must be set before applyTuning, which returns at once while it is false.
    registered.store (true);
    applyTuning();
    ZARPO_LOG (LogLevel::Info, "MTS-ESP: Registered as master");
    return true;
}

void MTSESPMaster::deregisterAsMaster()
{
    if (! registered.load())
        return;
    mts::master::MTS_DeregisterMaster();
    registered.store (false);
    ZARPO_LOG (LogLevel::Info, "MTS-ESP: Deregistered as master");
}

void MTSESPMaster::applyTuning()
{
    if (! registered.load())
        return;

    const auto& current = tuning.get();
    std::array<double, 128> frequencies {};
    // The scaled frequency is a ratio to MIDI note 0, so multiplying by that note's frequency
    // gives hertz. In equal temperament note 12 has ratio 2 and comes out at twice the frequency
    // of note 0.
    for (int note = 0; note < 128; ++note)
        frequencies[(size_t) note] = Tunings::Tuning::midiNoteZeroHz * current.frequencyForMidiNoteScaledByMidi0 (note);
    mts::master::MTS_SetNoteTunings (frequencies.data());
    // The temporary string lives until the end of this statement, so the raw pointer is valid for
    // the length of the call only.
    mts::master::MTS_SetScaleName (getScaleName().toRawUTF8());

    // The filter is emptied first; otherwise notes left unmapped by the previous tuning would stay
    // filtered after a mapping that includes them.
    mts::master::MTS_ClearNoteFilter();
    for (int note = 0; note < 128; ++note)
        if (! current.isMidiNoteMapped (note))
            mts::master::MTS_FilterNote (true, (signed char) note, -1);
}

bool MTSESPMaster::loadSCLFile (const juce::File& file)
{
    if (! file.existsAsFile())
    {
        ZARPO_LOG (LogLevel::Error, "MTS-ESP Master: SCL file not found: %s", file.getFullPathName().toRawUTF8());
        return false;
    }

    try
    {
        auto scale = Tunings::readSCLFile (pathOf (file));
        // Parsing and combining both finish before anything is stored, so an exception up to here
        // leaves the old tuning and both paths in place.
        auto next = std::make_unique<const Tunings::Tuning> (scale, mappingFromStoredFile (currentKBMPath));
        tuning.replace (std::move (next));
        // Remembered for loadKBMFile, which reads the scale again from this path.
        currentSCLPath = file.getFullPathName();
        applyTuning();
        ZARPO_LOG (LogLevel::Info, "MTS-ESP Master: Loaded SCL: %s (%s)", file.getFileNameWithoutExtension().toRawUTF8(),
                   scale.name.c_str());
        return true;
    }
    catch (const Tunings::TuningError& error)
    {
        ZARPO_LOG (LogLevel::Error, "MTS-ESP Master: Failed to parse SCL file: %s", error.what());
        return false;
    }
}

bool MTSESPMaster::loadKBMFile (const juce::File& file)
{
    if (! file.existsAsFile())
    {
        ZARPO_LOG (LogLevel::Error, "MTS-ESP Master: KBM file not found: %s", file.getFullPathName().toRawUTF8());
        return false;
    }

    try
    {
        auto mapping = Tunings::readKBMFile (pathOf (file));
        // The scale comes from its file again, not from the tuning in use, so changes made to that
        // file since it was loaded take effect here too.
        auto next = std::make_unique<const Tunings::Tuning> (scaleFromStoredFile (currentSCLPath), mapping);
        tuning.replace (std::move (next));
        currentKBMPath = file.getFullPathName();
        applyTuning();
        ZARPO_LOG (LogLevel::Info, "MTS-ESP Master: Loaded KBM: %s", file.getFileNameWithoutExtension().toRawUTF8());
        return true;
    }
    catch (const Tunings::TuningError& error)
    {
        ZARPO_LOG (LogLevel::Error, "MTS-ESP Master: Failed to parse KBM file: %s", error.what());
        return false;
    }
}

void MTSESPMaster::resetTo12TET()
{
    tuning.replace (std::make_unique<const Tunings::Tuning>());
    // If the paths stayed, the next load of one kind would bring back the old file of the other
    // kind.
    currentSCLPath.clear();
    currentKBMPath.clear();
    applyTuning();
    ZARPO_LOG (LogLevel::Info, "MTS-ESP Master: Reset to 12-TET");
}

juce::String MTSESPMaster::getScaleName() const
{
    const auto& name = tuning.get().getScale().name;
    return name.empty() ? juce::String ("12-TET") : juce::String::fromUTF8 (name.c_str());
}

int MTSESPMaster::getNumClients() const
{
    return registered.load() ? mts::master::MTS_GetNumClients() : 0;
}

//==============================================================================
// Real-time: [any] ------------------------------------------------------------
double MTSESPMaster::getRetuningInSemitones (int noteNumber) const noexcept
{
    // The logarithm is in octaves above note 0, so 12 times it is the sounding pitch in semitones,
    // and subtracting the note number leaves the deviation. For note 69 tuned a quarter tone high,
    // 12 * 5.7917 - 69 gives about 0.5.
    return tuning.read ([noteNumber] (const Tunings::Tuning& t)
                        { return 12.0 * t.logScaledFrequencyForMidiNote (noteNumber) - (double) noteNumber; });
}

bool MTSESPMaster::shouldFilterNote (int noteNumber) const noexcept
{
    return tuning.read ([noteNumber] (const Tunings::Tuning& t) { return ! t.isMidiNoteMapped (noteNumber); });
}
} // namespace zarpo

/*
 * Loads and stores a few keyboard and MIDI input settings as one XML document. Reading starts from
 * a default-built Values, so whatever the file lacks keeps its default; writing builds the same
 * layout that reading expects. No state is kept between calls.
 */
#include "core/MidiSettingsFile.h"

#include "core/AtomicXmlFile.h"
#include "core/Logger.h"
#include "engine/OutsideText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zarpo
{
namespace
{
/** A finite number read from the attribute's text, else the default. */
double readNumber (const juce::XmlElement& element, const char* name, double fallback)
{
    if (! element.hasAttribute (name))
        return fallback;
    return engine::outsidetext::readFiniteNumber (juce::var (element.getStringAttribute (name)), fallback);
}

std::unique_ptr<juce::XmlElement> readDocument (const juce::File& file)
{
    // A file that does not exist gives null without a log line; the warning is for one that is
    // there but cannot be parsed.
    if (! file.exists())
        return nullptr;
    juce::String reason;
    auto xml = engine::outsidetext::parseXmlFile (file, &reason);
    if (xml == nullptr)
        ZARPO_LOG (LogLevel::Warn, "MIDI settings: %s not read: %s", file.getFullPathName().toRawUTF8(),
                   reason.toRawUTF8());
    return xml;
}
} // namespace

juce::File MidiSettingsFile::getDefaultFile()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Zarpo");
    folder.createDirectory();
    return folder.getChildFile ("midi_settings.xml");
}

int MidiSettingsFile::clampOctave (int octave) noexcept
{
    return std::clamp (octave, 0, 8);
}

float MidiSettingsFile::clampVelocity (float velocity) noexcept
{
    // NaN fails the comparison and so takes the 0 branch; 1.7 gives 1 and -0.2 gives 0.
    return velocity >= 0.0f ? std::min (velocity, 1.0f) : 0.0f;
}

std::optional<MidiSettingsFile::Values> MidiSettingsFile::read (const juce::File& file)
{
    const auto xml = readDocument (file);
    if (xml == nullptr)
        return std::nullopt;

    Values values;
    // Clamped as a double before the cast, because converting an out-of-range double to int is
    // undefined: 1e12 becomes 8, and 3.9 is cut to 3.
    values.baseOctave = (int) std::clamp (readNumber (*xml, "baseOctave", values.baseOctave), 0.0, 8.0);
    values.qwertyVelocity = clampVelocity ((float) readNumber (*xml, "qwertyVelocity", values.qwertyVelocity));
    if (const auto* enabled = xml->getChildByName ("EnabledDevices"))
        for (const auto* device : enabled->getChildIterator())
            values.deviceIds.add (device->getStringAttribute ("identifier"));
    return values;
}

bool MidiSettingsFile::write (const juce::File& file, const Values& values)
{
    // The values go out as given; range limits are applied when they are read back.
    juce::XmlElement root ("MidiSettings");
    root.setAttribute ("baseOctave", values.baseOctave);
    root.setAttribute ("qwertyVelocity", (double) values.qwertyVelocity);
    auto* enabled = root.createNewChildElement ("EnabledDevices");
    for (const auto& id : values.deviceIds)
        enabled->createNewChildElement ("Device")->setAttribute ("identifier", id);

    // The atomic write is tried only once the folder exists or could be created.
    return file.getParentDirectory().createDirectory() && AtomicXmlFile::write (root, file);
}
} // namespace zarpo

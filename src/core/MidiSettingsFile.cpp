#include "core/MidiSettingsFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zarpo
{
namespace
{
constexpr int writeBufferBytes = 32768;

/** A finite number read from the attribute's text, else the default. */
double readNumber (const juce::XmlElement& element, const char* name, double fallback)
{
    const auto text = element.getStringAttribute (name).trim();
    if (text.isEmpty())
        return fallback;
    const char* start = text.toRawUTF8();
    char* end = nullptr;
    const double value = std::strtod (start, &end);
    return end != start && std::isfinite (value) ? value : fallback;
}

std::unique_ptr<juce::XmlElement> readDocument (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return nullptr;
    const auto* data = static_cast<const char*> (bytes.getData());
    if (! juce::CharPointer_UTF8::isValidString (data, (int) bytes.getSize()))
        return nullptr;
    const auto text = juce::String::fromUTF8 (data, (int) bytes.getSize());
    // Only the XML declaration may be a processing instruction; one further on means damage.
    const auto firstTag = text.indexOf ("<");
    if (firstTag >= 0 && text.indexOf (firstTag + 1, "<?") >= 0)
        return nullptr;
    return juce::parseXML (text);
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
    return velocity >= 0.0f ? std::min (velocity, 1.0f) : 0.0f;
}

std::optional<MidiSettingsFile::Values> MidiSettingsFile::read (const juce::File& file)
{
    const auto xml = readDocument (file);
    if (xml == nullptr)
        return std::nullopt;

    Values values;
    values.baseOctave = (int) std::clamp (readNumber (*xml, "baseOctave", values.baseOctave), 0.0, 8.0);
    values.qwertyVelocity = clampVelocity ((float) readNumber (*xml, "qwertyVelocity", values.qwertyVelocity));
    if (const auto* enabled = xml->getChildByName ("EnabledDevices"))
        for (const auto* device : enabled->getChildIterator())
            values.deviceIds.add (device->getStringAttribute ("identifier"));
    return values;
}

bool MidiSettingsFile::write (const juce::File& file, const Values& values)
{
    juce::XmlElement root ("MidiSettings");
    root.setAttribute ("baseOctave", values.baseOctave);
    root.setAttribute ("qwertyVelocity", (double) values.qwertyVelocity);
    auto* enabled = root.createNewChildElement ("EnabledDevices");
    for (const auto& id : values.deviceIds)
        enabled->createNewChildElement ("Device")->setAttribute ("identifier", id);

    if (! file.getParentDirectory().createDirectory())
        return false;

    const auto text = root.toString();
    const auto bytes = text.toUTF8();
    const auto byteCount = (juce::int64) bytes.sizeInBytes() - 1;
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile(), writeBufferBytes);
        if (out.failedToOpen())
            return false;
        out.setPosition (0);
        if (out.truncate().failed() || ! out.write (bytes.getAddress(), (size_t) byteCount))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    // A short write (a full disk, a size limit) is not always reported as a failed status.
    if (temporary.getFile().getSize() != byteCount)
        return false;
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace zarpo

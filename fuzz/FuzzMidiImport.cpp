// A damaged or hostile MIDI file imported into a pattern as a dropped file is, with every track
// and with one, then written out again as the pattern's own MIDI file.
#include "FuzzInput.h"

#include "composition/MidiExport.h"
#include "composition/MidiImporter.h"
#include "composition/Pattern.h"
#include "core/Logger.h"
#include "support/TempHome.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
struct ImportFiles
{
    zarpo::testing::TempHome home;
    // In memory where the system offers it: the run measures the reader, not the disk.
    juce::File folder = juce::File ("/dev/shm").isDirectory() ? juce::File ("/dev/shm") : home.getFolder();
    juce::TemporaryFile input { folder.getChildFile ("damaged.mid") };
    juce::TemporaryFile output { folder.getChildFile ("exported.mid") };

    ImportFiles() { zarpo::Logger::getInstance().setFileLogging (false); }
};

void checkPattern (const zarpo::Pattern& pattern)
{
    const auto& state = pattern.states[(size_t) pattern.activeState];
    if ((int) state.notes.size() > zarpo::MidiImporter::maxImportedNotes + 1 || ! std::isfinite (state.length))
        std::abort();
    for (const auto& n : state.notes)
        if (! std::isfinite (n.start) || ! std::isfinite (n.duration) || n.duration < 0.0625 || n.pitch < 0 || n.pitch > 127
            || n.channel < 1 || n.channel > 16)
            std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    zarpo::fuzz::initialiseOnce();
    static ImportFiles files;
    const auto path = files.input.getFile().getFullPathName();

    auto* out = std::fopen (path.toRawUTF8(), "wb");
    if (out == nullptr)
        return 0;
    const auto written = std::fwrite (data, 1, size, out);
    std::fclose (out);
    if (written != size)
        return 0;

    for (const auto& options : { zarpo::MidiImportOptions { true, -1 }, zarpo::MidiImportOptions { false, 1 } })
    {
        zarpo::Pattern pattern;
        pattern.addNote (zarpo::Note {});
        if (zarpo::MidiImporter::importIntoPattern (pattern, files.input.getFile(), options))
        {
            checkPattern (pattern);
            zarpo::midiexport::writePatternMidi (pattern, files.output.getFile());
        }
    }
    if (auto pattern = zarpo::MidiImporter::createPatternFromMidiData (data, size, "fuzz"))
        checkPattern (*pattern);
    std::remove (path.toRawUTF8());
    return 0;
}

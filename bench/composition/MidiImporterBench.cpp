// Importing a 10,000-note MIDI file into a pattern, beside the framework's reading of the same
// file alone (the baseline) and beside adding the same notes one by one with Pattern::addNote.
#include "composition/MidiImporter.h"
#include "composition/Pattern.h"
#include "core/Logger.h"

#include <benchmark/benchmark.h>

namespace
{
/** 10,000 notes over two tracks, with a few tempo changes. */
const juce::File& tenThousandNoteFile()
{
    static const juce::File file = []
    {
        juce::MidiMessageSequence tempo, notes;
        for (int i = 0; i < 8; ++i)
            tempo.addEvent (juce::MidiMessage::tempoMetaEvent (400000 + 20000 * i), i * 4800.0);
        for (int i = 0; i < 10000; ++i)
        {
            const auto tick = i * 60.0;
            const auto pitch = 36 + (i * 7) % 48;
            notes.addEvent (juce::MidiMessage::noteOn (1 + i % 4, pitch, (juce::uint8) (40 + i % 80)), tick);
            notes.addEvent (juce::MidiMessage::noteOff (1 + i % 4, pitch), tick + 50.0 + (i % 3) * 40.0);
        }
        notes.sort();
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);
        midi.addTrack (tempo);
        midi.addTrack (notes);
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zarpo_bench_10000_notes.mid");
        juce::FileOutputStream out (f);
        out.setPosition (0);
        out.truncate();
        midi.writeTo (out, 1);
        return f;
    }();
    return file;
}

void BM_MidiFileReadAlone (benchmark::State& state)
{
    const auto& file = tenThousandNoteFile();
    for (auto _ : state)
    {
        juce::FileInputStream in (file);
        juce::MidiFile midi;
        benchmark::DoNotOptimize (midi.readFrom (in, true));
    }
}
BENCHMARK (BM_MidiFileReadAlone)->Unit (benchmark::kMillisecond);

void BM_MidiImportTenThousandNotes (benchmark::State& state)
{
    const auto& file = tenThousandNoteFile();
    zarpo::Logger::getInstance().setFileLogging (false);
    for (auto _ : state)
    {
        zarpo::Pattern pattern;
        benchmark::DoNotOptimize (zarpo::MidiImporter::importIntoPattern (pattern, file, {}));
    }
    zarpo::Logger::getInstance().setFileLogging (true);
}
BENCHMARK (BM_MidiImportTenThousandNotes)->Unit (benchmark::kMillisecond);

// The same notes added one at a time, each sorting the whole list again.
void BM_AddTenThousandNotesOneByOne (benchmark::State& state)
{
    zarpo::Pattern source;
    zarpo::MidiImporter::importIntoPattern (source, tenThousandNoteFile(), {});
    const auto notes = source.states[0].notes;
    for (auto _ : state)
    {
        zarpo::Pattern pattern;
        for (const auto& n : notes)
            pattern.addNote (n);
        benchmark::DoNotOptimize (pattern.states[0].notes.size());
    }
}
BENCHMARK (BM_AddTenThousandNotesOneByOne)->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace

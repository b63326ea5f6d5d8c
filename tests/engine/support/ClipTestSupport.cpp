/*
 * Gives the clip tests a way to see and measure what the engine plays. Sample vectors become WAV
 * files that clips can use, a plug-in turns note events into impulses, and an offline render is
 * read back as a buffer. The plug-in types must be registered on an engine before a track there
 * asks for them by name.
 */
#include "ClipTestSupport.h"

namespace zarpo::engine::testing
{
const char* NoteImpulse::xmlTypeName = "test_note_impulse";
const char* CancelAfterFirstBlock::xmlTypeName = "test_cancel";
// Shared by all instances. While it is null the plug-in does nothing; a flag set here must outlive
// the blocks that use it.
std::atomic<bool>* CancelAfterFirstBlock::flag = nullptr;

void NoteImpulse::applyToBuffer (const PluginRenderContext& rc)
{
    if (rc.bufferForMidiMessages == nullptr || rc.destBuffer == nullptr)
        return;
    for (const auto metadata : *rc.bufferForMidiMessages)
    {
        const auto m = metadata.getMessage();
        // Event positions count from the start of the block, which may itself begin further into
        // destBuffer. A velocity of 100 adds 100 / 127 = 0.79, and notes on the same sample add
        // up.
        const int pos = rc.bufferStartSample + metadata.samplePosition;
        if (m.isNoteOn())
            rc.destBuffer->addSample (0, pos, m.getVelocity() / 127.0f);
        else if (m.isNoteOff())
            rc.destBuffer->addSample (1, pos, 1.0f);
    }
}

void registerClipTestPlugins (HeadlessEngine& h)
{
    h.engine->getPluginManager().createBuiltInType<NoteImpulse>();
    h.engine->getPluginManager().createBuiltInType<CancelAfterFirstBlock>();
}

juce::File writeWav (HeadlessEngine& h, const juce::String& name, const std::vector<float>& samples, double rate)
{
    auto file = h.engine->getTemporaryFileManager().getTempFile (name);
    // FileOutputStream appends to a file that already exists, so an old one has to go first.
    file.deleteFile();
    juce::AudioBuffer<float> buffer (2, (int) samples.size());
    for (int ch = 0; ch < 2; ++ch)
        std::copy (samples.begin(), samples.end(), buffer.getWritePointer (ch));
    juce::WavAudioFormat wav;
    // 32 bits make a float WAV, so levels are not rounded to integers. The writer owns the stream
    // and closes it on return, before the caller opens the file.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 32, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}

juce::AudioBuffer<float> readWav (HeadlessEngine& h, const juce::File& file, double* rate, int* bits)
{
    std::unique_ptr<juce::AudioFormatReader> reader (h.engine->getAudioFileFormatManager().createReaderFor (file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    if (rate != nullptr)
        *rate = reader->sampleRate;
    if (bits != nullptr)
        *bits = (int) reader->bitsPerSample;
    return buffer;
}

juce::AudioBuffer<float> renderAll (HeadlessEngine& h, TimeRange range)
{
    h.edit->getTransport().freePlaybackContext();
    Renderer::Parameters p;
    p.edit = h.edit.get();
    p.destFile = h.engine->getTemporaryFileManager().getTempFile ("render.wav");
    p.time = range;
    p.tracksToDo.setRange (0, h.edit->getNumAudioTracks(), true);
    if (! Renderer::renderToFile (p))
        return {};
    return readWav (h, p.destFile);
}
} // namespace zarpo::engine::testing

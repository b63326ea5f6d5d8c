/*
 * Records audio from the node connected to a receiving node and loads the take into the receiver
 * as a WAV file. startAudioRecord finds the source, makes sure a capture plug-in is there and
 * starts it; stopAudioRecord halts it and posts finalizeAudioRecording, which writes the buffer
 * and loads the file. audioRecording covers the time between start and stop, while audioRecordNode
 * and its id last until the posted step has used them. Arm changes that are not for audio go to
 * armRecord and disarmRecord.
 */
#include "ui/MainComponent.h"

#include "audio/RecordingCapturePlugin.h"
#include "composition/NodeAudio.h"
#include "composition/Slicer.h"
#include "composition/Waveform.h"
#include "core/ZarpoProject.h"
#include "engine/DeviceManager.h"
#include "engine/Engine.h"
#include "ui/editors/SlicerEditorPanel.h"
#include "ui/editors/WaveformEditorPanel.h"

namespace zarpo
{
// When set, this supplies the stream for the temporary file in place of a FileOutputStream. It
// starts out empty and is shared by all instances.
std::function<std::unique_ptr<juce::OutputStream> (const juce::File&)> MainComponent::openRecordingStream;

namespace
{
constexpr double recordSeconds = 30.0;

// A null editor, or one of another kind, fails both casts and is left alone.
void setEditorRecordButton (NodeEditorPanel* editor, bool on)
{
    if (auto* waveform = dynamic_cast<WaveformEditorPanel*> (editor))
        waveform->setRecordButtonState (on);
    else if (auto* slicer = dynamic_cast<SlicerEditorPanel*> (editor))
        slicer->setRecordButtonState (on);
}

/** Writes the first `numSamples` of the buffer as 16-bit WAV through the stream; true only when the
    writer was made and every write and the flush succeeded. */
bool writeWav (std::unique_ptr<juce::OutputStream> stream, const juce::AudioBuffer<float>& buffer, int numSamples, double sampleRate)
{
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), 16, {}, 0));
    // A failed creation does not take the stream over, so the unique_ptr still deletes it on this
    // return.
    if (writer == nullptr)
        return false;
    stream.release();   // the writer owns it now
    // The writer is destroyed on return and closes the stream with it, so the caller can then move
    // the finished file.
    return writer->writeFromAudioSampleBuffer (buffer, 0, numSamples) && writer->flush();
}
} // namespace

//==============================================================================
void MainComponent::recordArmChangedFromEditor (CompositionNode* node, bool armed, bool audio)
{
    if (audio)
    {
        if (armed)
            startAudioRecord (node);
        else
            stopAudioRecord();
        return;
    }
    if (armed)
        armRecord (node);
    else
        disarmRecord();
}

void MainComponent::stopRecordingFor (CompositionNode* node)
{
    if (node == nullptr)
        return;
    if (node == recordTargetNode)
        disarmRecord();
    // The flag is needed besides the pointer: after a stop audioRecordNode stays set until the
    // posted step has run, and a second stop in that time would post it again.
    if (node == audioRecordNode && audioRecording)
        stopAudioRecord();
}

CompositionNode* MainComponent::findAudioRecordSource (CompositionNode* node)
{
    if (node == nullptr || project == nullptr)
        return nullptr;
    // The first input that delivers audio wins, and any others are ignored. Inputs whose id no
    // longer matches a node are passed over.
    for (const auto& input : node->getInputs())
        if (auto* source = project->findNodeById (input.sourceId);
            source != nullptr && source->getOutputSignalType() == CompositionNode::SignalType::Audio)
            return source;
    return nullptr;
}

void MainComponent::startAudioRecord (CompositionNode* node)
{
    if (node == nullptr || project == nullptr || audioRecording)
        return;
    auto* source = findAudioRecordSource (node);
    if (source == nullptr)
    {
        setStatus ("No audio source connected  -  connect an audio source to record");
        return;
    }
    auto* capture = project->findRecordingCapturePlugin (source);
    // A capture plug-in left from an earlier take on this source is used again. After an insert it
    // is looked up once more, which also shows whether the insert worked.
    if (capture == nullptr)
    {
        project->insertRecordingCapturePlugin (source);
        capture = project->findRecordingCapturePlugin (source);
    }
    if (capture == nullptr)
    {
        setStatus ("Could not set up recording on source track");
        return;
    }

    double sampleRate = getTracktionEngine().getDeviceManager().getSampleRate();
    if (sampleRate <= 0.0)
        sampleRate = 44100.0;
    // The length is fixed before the start: 30 seconds at 48000 Hz make 1,440,000 samples, and at
    // the fallback rate of 44100 they make 1,323,000.
    capture->prepareCapture (sampleRate, juce::roundToInt (recordSeconds * sampleRate), 2);
    capture->startCapture();

    audioRecording = true;
    audioRecordNode = node;
    audioRecordNodeId = node->id;
    setEditorRecordButton (currentEditor.get(), true);
    setStatus ("Recording from " + source->name + "...");
}

void MainComponent::stopAudioRecord()
{
    if (! audioRecording || audioRecordNode == nullptr || project == nullptr)
    {
        audioRecording = false;
        audioRecordNode = nullptr;
        return;
    }
    if (auto* source = findAudioRecordSource (audioRecordNode))
        if (auto* capture = project->findRecordingCapturePlugin (source))
            capture->stopCapture();
    audioRecording = false;
    setEditorRecordButton (currentEditor.get(), false);

    // Posted, so whatever asked for the stop has returned before a file is written and an editor
    // or node is changed. audioRecordNode is kept because the posted step needs it.
    juce::MessageManager::callAsync ([self = juce::Component::SafePointer<MainComponent> (this)]
    {
        if (self != nullptr)
            self->finalizeAudioRecording();
    });
}

void MainComponent::finalizeAudioRecording()
{
    if (audioRecordNode == nullptr || project == nullptr)
        return;
    // Looked up by id: the node may have been deleted (and its memory reused) since the stop.
    auto* node = project->findNodeById (audioRecordNodeId);
    // Both id and address must match. A deleted node is not found, and one made anew under the
    // same id has another address as long as the old one exists, so the take is not given to
    // either.
    auto* source = node == audioRecordNode ? findAudioRecordSource (node) : nullptr;
    auto* capture = source != nullptr ? project->findRecordingCapturePlugin (source) : nullptr;
    // Cleared ahead of the returns below, so that no outcome leaves an old target behind for a
    // later call.
    audioRecordNode = nullptr;
    if (capture == nullptr)
        return;

    // Read only after the stop and only as far as the audio thread has published.
    const int captured = juce::jmin (capture->getPublishedSampleCount(), capture->recordBuffer.getNumSamples());
    if (captured <= 0)
    {
        setStatus ("No audio captured");
        return;
    }

    const auto folder = nodeaudio::getWorkingFolder();
    bool written = false;
    juce::File file;
    if (folder != juce::File())
    {
        file = folder.getChildFile ("audio_rec_" + juce::String (juce::Time::currentTimeMillis()) + ".wav");
        // Written under a ".part" name and renamed only after the writer has succeeded, so an
        // incomplete take does not appear under the ".wav" name. If either step fails, the
        // temporary file is removed.
        const auto temporary = file.getSiblingFile (file.getFileName() + ".part");
        std::unique_ptr<juce::OutputStream> stream;
        if (openRecordingStream)
            stream = openRecordingStream (temporary);
        else if (auto fileStream = std::make_unique<juce::FileOutputStream> (temporary, 16384); fileStream->openedOk())
            stream = std::move (fileStream);
        written = writeWav (std::move (stream), capture->recordBuffer, captured, capture->recordSampleRate)
                  && temporary.moveFileTo (file);
        if (! written)
        {
            temporary.deleteFile();
        }
    }
    if (! written)
    {
        setStatus ("Failed to write recorded audio");
        return;
    }

    // Named as the user knew it when recording: loading a file may rename the node after it.
    const auto receiverName = node->name;
    // One snapshot before loading and one after, so a single undo step can take the recording
    // back.
    pushUndoSnapshot();
    auto* waveformEditor = dynamic_cast<WaveformEditorPanel*> (currentEditor.get());
    auto* slicerEditor = dynamic_cast<SlicerEditorPanel*> (currentEditor.get());
    // An open editor that shows this node loads the file itself. Otherwise the file goes straight
    // into the node, by its kind.
    if (waveformEditor != nullptr && waveformEditor->node == node)
        waveformEditor->loadAudioFile (file);
    else if (slicerEditor != nullptr && slicerEditor->node == node)
        slicerEditor->loadAudioFile (file);
    else if (auto* waveform = dynamic_cast<Waveform*> (node))
        reloadAudioInto (file, waveform);   // as a file dropped on the node
    else if (auto* slicer = dynamic_cast<Slicer*> (node))
        reloadAudioInto (file, slicer);
    pushUndoSnapshot();
    setStatus ("Audio recorded: " + receiverName);
}
} // namespace zarpo

/*
 * Holds the steps that several audio editors need when they load, save, record or lay out audio.
 * The dialogs and the library menu take a callback that runs later, once the user has chosen, and
 * a cancelled choice is dropped before it gets there. Replacing a node's audio is meant to go in
 * order: isReadableOrReported() first, then stopForReplace(), then the rebuild by the caller.
 * Apart from the random generators the functions keep no state of their own.
 */
#include "ui/editors/AudioNodeActions.h"

#include "composition/NodeAudioFile.h"
#include "core/ZarpoProject.h"
#include "ui/common/FileChooserLauncher.h"
#include "ui/common/PopupMenuLauncher.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/widgets/EditorToolbar.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace zarpo::audioactions
{
// Only the ending of the text is tested; the file is neither opened nor required to exist.
bool isAudioFilePath (const juce::String& path)
{
    for (const char* extension : { ".wav", ".aif", ".aiff", ".flac", ".mp3", ".ogg" })
        if (path.endsWithIgnoreCase (extension))
            return true;
    return false;
}

bool anyAudioFile (const juce::StringArray& paths)
{
    for (const auto& path : paths)
        if (isAudioFilePath (path))
            return true;
    return false;
}

// Relative paths are passed over because juce::File expects an absolute one. For a lone "kick.wav"
// anyAudioFile() therefore says true while this returns an invalid file.
juce::File firstAudioFile (const juce::StringArray& paths)
{
    for (const auto& path : paths)
        if (isAudioFilePath (path) && juce::File::isAbsolutePath (path))
            return juce::File (path);
    return {};
}

void showLoadFileDialog (std::function<void (const juce::File&)> onChosen)
{
    FileChooserLauncher::Request request;
    request.title = "Load Audio File";
    request.startFile = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    request.pattern = audioFilePattern;
    request.mode = FileChooserLauncher::Mode::open;
    FileChooserLauncher::launch (request, [onChosen = std::move (onChosen)] (const juce::File& chosen)
    {
        // A cancelled dialog arrives as an invalid file and stops here, so onChosen need not test
        // for it.
        if (chosen != juce::File() && onChosen)
            onChosen (chosen);
    });
}

void showWaveLibraryMenu (juce::Component* target, std::function<void (const WaveClipLibrary::WaveClipInfo&)> onChosen)
{
    const auto& clips = WaveClipLibrary::getClips();
    juce::PopupMenu menu;
    // Ids are index plus 1, since a PopupMenu returns 0 when it is dismissed.
    for (size_t i = 0; i < clips.size(); ++i)
        menu.addItem ((int) i + 1, clips[i].displayName);
    auto options = juce::PopupMenu::Options();
    if (target != nullptr)
        options = options.withTargetComponent (target);
    PopupMenuLauncher::show (menu, options, [onChosen = std::move (onChosen)] (int result)
    {
        // The library is read again because the menu answers later, and the range check covers a
        // list that has become shorter. Result 3 picks list[2].
        const auto& list = WaveClipLibrary::getClips();
        if (result >= 1 && result <= (int) list.size() && onChosen)
            onChosen (list[(size_t) result - 1]);
    });
}

void showSaveWavDialog (const juce::String& defaultName, std::function<void (const juce::File&)> onChosen)
{
    FileChooserLauncher::Request request;
    request.title = "Save WAV File";
    request.startFile = juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile (defaultName);
    request.pattern = "*.wav";
    request.mode = FileChooserLauncher::Mode::save;
    FileChooserLauncher::launch (request, [onChosen = std::move (onChosen)] (const juce::File& chosen)
    {
        if (chosen != juce::File() && onChosen)
            onChosen (withWavExtension (chosen));
    });
}

// "Kick" becomes "Kick.wav". The fallback is returned as it stands, so it has to bring its own
// extension.
juce::String defaultWavName (const juce::String& nodeName, const juce::String& fallback)
{
    return nodeName.isEmpty() ? fallback : nodeName + ".wav";
}

// The test ignores case, so "take.WAV" is kept. Only the last extension is replaced: "take.mp3"
// and "take.1" both become "take.wav".
juce::File withWavExtension (const juce::File& chosen)
{
    return chosen.hasFileExtension ("wav") ? chosen : chosen.withFileExtension (".wav");
}

bool writeWavAtomically (const juce::File& target, const juce::AudioBuffer<float>& audio, int numFrames, double sampleRate)
{
    // Rejected before the temporary file is set up, so an empty or too long request never touches
    // the disk.
    if (numFrames <= 0 || audio.getNumChannels() <= 0 || numFrames > audio.getNumSamples())
        return false;
    // Declared outside the inner block so that it outlives the writer. Its destructor deletes the
    // temporary file on each early return.
    juce::TemporaryFile temporary (target);
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
        if (! stream->openedOk())
            return false;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 16, {}, 0));
        if (writer == nullptr)
            return false;
        // The writer owns the stream once createWriterFor() has succeeded, so the unique_ptr must
        // let go or the stream would be deleted twice. On the null return above it still owns the
        // stream and frees it.
        stream.release();
        if (! writer->writeFromAudioSampleBuffer (audio, 0, numFrames) || ! writer->flush())
            return false;
    }
    // The block above has ended, so the writer is destroyed and the file closed before it is moved
    // over the target.
    return temporary.overwriteTargetFileWithTemporary();
}

// y is not limited here: 0.25 gives 2, while -0.5, above the top edge, gives 16.
double scrubRateFor (double y) noexcept { return std::pow (2.0, (0.5 - y) * 4.0); }

int drawIndex (std::mt19937& generator, int count)
{
    // Both ends of this distribution are inclusive, hence count - 1.
    return std::uniform_int_distribution<int> (0, count - 1) (generator);
}

bool isReadableOrReported (const juce::File& file, const std::function<void (const juce::String&)>& onStatusMessage)
{
    if (NodeAudioFile().readFacts (file).has_value())
        return true;
    if (onStatusMessage)
        onStatusMessage ("Failed to load audio: " + file.getFileName());
    return false;
}

// The playing state is read before stop() clears it, so the caller can resume afterwards. The hook
// runs after the stop, and also when there is no project.
bool stopForReplace (ZarpoProject* project, const std::function<void()>& beforeTracksRebuilt)
{
    bool wasPlaying = false;
    if (project != nullptr)
    {
        wasPlaying = project->isPlaying();
        project->stop();
    }
    if (beforeTracksRebuilt)
        beforeTracksRebuilt();
    return wasPlaying;
}

// Buttons are cut from the right first, so the toolbar and slider share what is left. For an area
// at y 0 and at least 28 high, the controls are 24 high at y 2, the separator lies at 34 and the
// body starts at 40.
int layoutTopRow (juce::Rectangle<int> area, juce::Component& recordButton, juce::Component& wavButton, EditorToolbar& toolbar,
                  juce::Component* windowSlider, std::vector<int>& separators)
{
    const int h = juce::jmin (28, area.getHeight());
    const int y = area.getY() + 2;
    const int controlHeight = juce::jmax (0, h - 4);
    auto row = area.withHeight (h);

    recordButton.setBounds (row.removeFromRight (juce::jmin (50, row.getWidth())).withY (y).withHeight (controlHeight));
    row.removeFromRight (juce::jmin (4, row.getWidth()));
    wavButton.setBounds (row.removeFromRight (juce::jmin (44, row.getWidth())).withY (y).withHeight (controlHeight));
    row.removeFromRight (juce::jmin (4, row.getWidth()));
    toolbar.setBounds (row.removeFromLeft (juce::jmin (row.getWidth(), toolbar.getIdealWidth())).withY (y).withHeight (controlHeight));
    if (windowSlider != nullptr && windowSlider->isVisible())
    {
        row.removeFromLeft (juce::jmin (4, row.getWidth()));
        // Takes up to 100 px and leaves 4 px free: 60 px left gives 56, and 2 px left gives 0
        // because the limit stops it going negative.
        windowSlider->setBounds (row.removeFromLeft (juce::jlimit (0, juce::jmax (0, row.getWidth()), juce::jmin (row.getWidth() - 4, 100)))
                                     .withY (y)
                                     .withHeight (controlHeight));
    }
    const int separatorY = area.getY() + h + 6;
    separators.push_back (separatorY);
    return separatorY + 6;
}

void paintSeparators (juce::Graphics& g, juce::Rectangle<int> content, const std::vector<int>& separators)
{
    g.setColour (ZarpoLookAndFeel::getTextColour().withAlpha (0.12f));
    for (const int y : separators)
        g.drawHorizontalLine (y, (float) content.getX(), (float) content.getRight());
}
} // namespace zarpo::audioactions

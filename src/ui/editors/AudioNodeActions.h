#pragma once

#include "composition/WaveClipLibrary.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <random>
#include <vector>

namespace zarpo
{
class EditorToolbar;
class FileDragButton;
class ZarpoProject;

/** What the audio node editors (Waveform, Slicer, Granular) share: the file dialogs, the drop
    rule, the wave library menu, the random clip, the WAV names and writes, the scrub rate and the
    top-row layout. [msg] */
namespace audioactions
{
/** The wildcard of the Load File dialog. */
inline constexpr const char* audioFilePattern = "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg";

/** True when the path ends, ignoring case, in one of the six audio extensions. [any] */
bool isAudioFilePath (const juce::String& path);
/** True when any of the paths is an audio file. [any] */
bool anyAudioFile (const juce::StringArray& paths);
/** The first audio file of the paths, or an invalid file. [any] */
juce::File firstAudioFile (const juce::StringArray& paths);

/** "Load Audio File" in the desktop folder; the callback gets a chosen file only (never on cancel). */
void showLoadFileDialog (std::function<void (const juce::File&)> onChosen);
/** One item per clip of the library, shown below the target; the callback gets the clip chosen. */
void showWaveLibraryMenu (juce::Component* target, std::function<void (const WaveClipLibrary::WaveClipInfo&)> onChosen);
/** "Save WAV File" at the default name in the desktop folder; the callback gets the chosen file
    with its extension made ".wav". */
void showSaveWavDialog (const juce::String& defaultName, std::function<void (const juce::File&)> onChosen);

/** The node's name + ".wav", or the fallback for an empty name. [any] */
juce::String defaultWavName (const juce::String& nodeName, const juce::String& fallback);
/** The file with its extension replaced by ".wav" (kept when it is already ".wav"). [any] */
juce::File withWavExtension (const juce::File& chosen);

/** Writes the frames as a 16-bit WAV through a temporary file beside the target, which replaces
    the target only once it is whole; on failure the target is left as it was. */
bool writeWavAtomically (const juce::File& target, const juce::AudioBuffer<float>& audio, int numFrames, double sampleRate);

/** 2^((0.5 - y) * 4): 4 at the top edge, 1 in the middle, 0.25 at the bottom. [any] */
double scrubRateFor (double y) noexcept;

/** One Mersenne Twister per panel class, seeded once from the system's random device. [msg] */
template <typename PanelClass>
std::mt19937& generatorFor()
{
    static std::mt19937 generator { std::random_device{}() };
    return generator;
}

/** A uniform index 0..count-1 from the generator; count must be above 0. */
int drawIndex (std::mt19937& generator, int count);

/** A clip of the wave library drawn with the panel class's generator; null when the library is empty. */
template <typename PanelClass>
const WaveClipLibrary::WaveClipInfo* drawClipFor()
{
    const auto& clips = WaveClipLibrary::getClips();
    if (clips.empty())
        return nullptr;
    return &clips[(size_t) drawIndex (generatorFor<PanelClass>(), (int) clips.size())];
}

/** True when a reader takes the file; otherwise reports "Failed to load audio: <name>". Asked
    before a node's tracks go, so such a file leaves the node sounding as it was. */
bool isReadableOrReported (const juce::File& file, const std::function<void (const juce::String&)>& onStatusMessage);

/** The start of replacing a node's audio: stops the project, returning whether it was playing, and
    calls the hook that lets go of the node's tracks before they are rebuilt. */
bool stopForReplace (ZarpoProject* project, const std::function<void()>& beforeTracksRebuilt);

/** The Load File dialog, the wave library menu and a drop, for a panel with loadAudioFile,
    loadClip and waveLibraryButton: what the user picks reaches the panel only while it exists. */
template <typename Panel>
void loadFileFromDialog (Panel& panel)
{
    juce::Component::SafePointer<Panel> safe (&panel);
    showLoadFileDialog ([safe] (const juce::File& file)
    {
        if (safe != nullptr)
            safe->loadAudioFile (file);
    });
}

template <typename Panel>
void loadClipFromLibraryMenu (Panel& panel)
{
    juce::Component::SafePointer<Panel> safe (&panel);
    showWaveLibraryMenu (panel.waveLibraryButton, [safe] (const WaveClipLibrary::WaveClipInfo& clip)
    {
        if (safe != nullptr)
            safe->loadClip (clip);
    });
}

template <typename Panel>
void loadFirstDroppedAudioFile (Panel& panel, const juce::StringArray& files)
{
    const auto file = firstAudioFile (files);
    if (file != juce::File())
        panel.loadAudioFile (file);
}

/** The top row of the Waveform and Slicer editors: record button at the right, the WAV button left
    of it, the toolbar from the left and, while armed, the window slider after it. Returns the y where
    the body begins and adds the separator's y to the list. */
int layoutTopRow (juce::Rectangle<int> area, juce::Component& recordButton, juce::Component& wavButton, EditorToolbar& toolbar,
                  juce::Component* windowSlider, std::vector<int>& separators);
/** Each separator as a horizontal line across the content width, Text at alpha 0.12. */
void paintSeparators (juce::Graphics& g, juce::Rectangle<int> content, const std::vector<int>& separators);
} // namespace audioactions
} // namespace zarpo

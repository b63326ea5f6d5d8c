#pragma once

#include "composition/AudioExport.h"
#include "composition/WaveClipLibrary.h"
#include "ui/editors/AudioNodeActions.h"
#include "ui/widgets/EditorToolbar.h"
#include "ui/widgets/FileDragButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo
{
class CompositionNode;
class ScribblePlugin;
class ZarpoProject;

/** What the Waveform and Slicer editors share beyond the audio actions: the hold-to-record button,
    the Scribble button and its window slider, the scrub and the take it records, and the YouTube
    and random-clip actions. [msg] */
namespace audioeditortools
{
/** The hold-to-record button: its glyph and "Rec", the tooltip and title, the panel listening to
    its presses, shown on the panel and faded. */
void setUpRecordButton (juce::TextButton& button, juce::Component& panel);
/** The record button's toggle and colour: full while recording, faded otherwise. */
void setRecordButtonState (juce::TextButton& button, bool on);
/** A press (down) or release of the record button, told with the node; other components and a
    null node tell nothing. */
void reportRecordArm (const juce::MouseEvent& e, const juce::Component& recordButton, CompositionNode* node,
                      const std::function<void (CompositionNode*, bool)>& onRecordArmChanged, bool down);

/** The Scribble window slider: 10 to 500 ms, 100 by default, hidden until armed; its value reaches
    the scribble the finder gives. */
void setUpWindowSlider (juce::Slider& slider, juce::Component& panel, std::function<ScribblePlugin*()> findScribble);
/** The window slider's value given to the scribble, when there is one. */
void applyWindowSize (ScribblePlugin* scribble, const juce::Slider& slider);
/** The Scribble button and window slider armed ("Done", in red, the slider shown) or not. */
void showScribbleArmed (juce::TextButton& scribbleButton, juce::Slider& windowSlider, bool armed);
/** The pointer's x (0..1), its y as the rate and whether it is down, given to the scribble. */
void scrub (ScribblePlugin* scribble, float x, float y, bool down);
/** The scribble's capture written as a new WAV in the private scribble folder; an invalid file
    when nothing could be written. */
juce::File writeScribbleTake (const ScribblePlugin& scribble);

/** The node's scribble taken out of its track, when there are a project and a node. */
void removeScribble (ZarpoProject* project, CompositionNode* node);

/** The display out of scribble mode and the node's scribble removed. */
template <typename Display>
void leaveScribble (Display& display, ZarpoProject* project, CompositionNode* node)
{
    display.scribbleMode = false;
    display.playPosition = nullptr;
    removeScribble (project, node);
}

/** The YouTube dialog of a panel with youTube and startYouTubeSlice: what the user enters reaches
    the panel only while it exists; nothing opens while a download runs. */
template <typename Panel>
void showYouTubeDialog (Panel& panel)
{
    if (panel.youTube.isBusy())
        return;
    juce::Component::SafePointer<Panel> safe (&panel);
    panel.youTube.showDialog ([safe] (const juce::String& input)
    {
        if (safe != nullptr)
            safe->startYouTubeSlice (input);
    });
}

/** The first toolbar group of a panel with the load actions: Load File, Wave Library (kept as the
    panel's waveLibraryButton), YT and Randomize with its tooltip, then a separator. */
template <typename Panel>
void addLoadButtons (Panel& panel, const juce::String& randomizeTooltip)
{
    auto& toolbar = panel.toolbar;
    toolbar.addButton ("Load File", "Load an audio file from disk", [&panel] { panel.showLoadFileDialog(); })->setTitle ("Load Audio File");
    panel.waveLibraryButton = toolbar.addButton ("Wave Library", "Load a sample from the built-in wave library",
                                                 [&panel] { panel.showWaveLibraryMenu(); });
    toolbar.addButton ("YT", "Slice audio from a YouTube link", [&panel] { panel.showYouTubeSliceDialog(); })->setTitle ("Download from URL");
    toolbar.addRandomize ([&panel] { panel.randomizeWave(); }, randomizeTooltip)->setTitle ("Randomize");
    toolbar.addSeparator();
}

/** The Scribble toggle of a panel with armScribble and disarmScribble, added to its toolbar. */
template <typename Panel>
juce::TextButton* addScribbleButton (Panel& panel)
{
    auto* button = panel.toolbar.addButton ("Scribble", "Scrub the waveform with the mouse", [&panel]
    {
        if (panel.isScribbleArmed())
            panel.disarmScribble();
        else
            panel.armScribble();
    });
    button->setTitle ("Scribble Audio Scrubber");
    return button;
}

/** The WAV button of a panel with showSaveWavDialog: a click saves, a drag exports the audio of
    the node the getter gives (nothing while there is none). */
template <typename Panel, typename NodeGetter>
void setUpWavButton (Panel& panel, const juce::String& title, NodeGetter node)
{
    auto& button = panel.wavButton;
    button.setTooltip ("Click to save WAV; drag to a DAW or Finder to export the audio");
    button.setTitle (title);
    button.fileProvider = [node]
    {
        auto* source = node();
        if (source == nullptr)
            return juce::File();
        return audioexport::writeSourceToTempWav (source->getAudioFile(), source->name);
    };
    button.onClick = [&panel] { panel.showSaveWavDialog(); };
    panel.addAndMakeVisible (button);
}

/** "Save WAV File" at the node's name (or the fallback); the writer gets the panel and the chosen
    file while the panel exists, and returns false only for a failure the user is told of:
    "Failed to save <name>". */
template <typename Panel, typename Write>
void saveWavFromDialog (Panel& panel, const juce::String& nodeName, const juce::String& fallback, Write write)
{
    juce::Component::SafePointer<Panel> safe (&panel);
    audioactions::showSaveWavDialog (audioactions::defaultWavName (nodeName, fallback), [safe, write] (const juce::File& chosen)
    {
        if (safe == nullptr)
            return;
        if (! write (*safe, chosen) && safe->onStatusMessage)
            safe->onStatusMessage ("Failed to save " + chosen.getFileName());
    });
}

/** A clip of the wave library, drawn with the panel class's generator, loaded into the panel. */
template <typename Panel>
void loadRandomClip (Panel& panel)
{
    if (const auto* clip = audioactions::drawClipFor<Panel>())
        panel.loadClip (*clip);
}
} // namespace audioeditortools
} // namespace zarpo


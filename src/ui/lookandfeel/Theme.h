/*
 * Names the selectable themes and holds one theme as a flat run of colours, a named field per
 * role. The look and feel reads a table by field name, while ThemeRecolour.cpp reads the same
 * bytes as an array to find which role a colour had in another theme, so field order matters as
 * much as the names.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace zarpo
{
/** The colour themes the program can show; other values may be stored but select no table. */
enum class ThemeId
{
    // The look and feel keeps the chosen id as an int that starts at 0 and shows the dark table
    // until one is chosen, so Dark has to stay 0.
    Dark = 0,
    Light = 1,
    HighContrast = 2,
    Midnight = 3
};

/** One colour theme: a colour per role, in the fixed storage order the theme tables are written in. [any] */
struct Theme
{
    juce::Colour background;
    juce::Colour surface;
    juce::Colour accent;
    juce::Colour highlight;
    juce::Colour text;
    juce::Colour dimText;
    juce::Colour audioSignal;
    juce::Colour midiSignal;
    juce::Colour controlSignal;
    juce::Colour modulation;
    juce::Colour connection;
    juce::Colour nodeSlot0;
    juce::Colour nodeSlot1;
    juce::Colour nodeSlot2;
    juce::Colour nodeSlot3;
    juce::Colour nodeSlot4;
    juce::Colour nodeSlot5;
    juce::Colour nodeSlot6;
    juce::Colour nodeSlot7;
    juce::Colour nodeSlot8;
    // Slot 11 is stored ahead of 9 and 10, so a slot number is no offset from nodeSlot0;
    // getNodeColour picks by name.
    juce::Colour nodeSlot11;
    juce::Colour nodeSlot9;
    juce::Colour nodeSlot10;
    juce::Colour nodeSlot12;
    juce::Colour nodeSlot15;
    juce::Colour meterGreen;
    juce::Colour meterYellow;
    juce::Colour meterRed;
    juce::Colour meterPeak;
    juce::Colour meterBackground;
    juce::Colour modMatrixBackground;
    juce::Colour modMatrixGrid;
    juce::Colour modMatrixActive;
    juce::Colour modMatrixInactive;
    juce::Colour liveCodeBackground;
    juce::Colour liveCodeText;
    juce::Colour liveCodeBorder;
    juce::Colour statusSuccess;
    juce::Colour statusError;
    juce::Colour invalidBackground;
    juce::Colour invalidDarkBackground;
    juce::Colour invalidForeground;
    juce::Colour groupNode;
    juce::Colour groupInput;
    juce::Colour groupOutput;
    juce::Colour effectsBadge;
    juce::Colour minimapAccent;
    juce::Colour dragPreview;
    juce::Colour aftertouch;
    juce::Colour waveformBackground;
    juce::Colour waveformFill;
    juce::Colour waveformOutline;
    juce::Colour waveformPlayhead;
    juce::Colour waveformSelection;
    juce::Colour waveformMarker;
    juce::Colour gridBackground;
    juce::Colour gridLine;
    juce::Colour gridLineStrong;
    juce::Colour noteFill;
    juce::Colour noteBorder;
    juce::Colour noteSelected;
    juce::Colour noteText;
    juce::Colour playheadLine;
    juce::Colour recordActive;
    juce::Colour statusWarning;
    juce::Colour scopeBackground;
    juce::Colour scopeTrace;
    juce::Colour scopeGrid;
    juce::Colour scopeGridEmphasis;
    juce::Colour surfaceRaised;
    juce::Colour surfaceInset;
    juce::Colour hoverOverlay;
    juce::Colour pressedOverlay;
    juce::Colour overlayScrim;
    juce::Colour focusRing;
};

// Guards the cast to a colour array in ThemeRecolour.cpp, which padding or a field of another type
// would break. Two swapped fields go unnoticed here.
static_assert (sizeof (Theme) == 75 * sizeof (juce::Colour), "a theme is 75 colours and nothing else");
} // namespace zarpo

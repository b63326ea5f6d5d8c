#pragma once

#include "core/ExportSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarpo
{
class ZarpoProject;

/** The "Export Audio" dialog: scope, track output, MP3 and a summary of what the export will
    write; "Export" hands the choices to a callback. Changes nothing in the project. [msg] */
class ExportAudioDialog : public juce::Component
{
public:
    using Callback = std::function<void (ExportSettings)>;

    /** Opens the modal dialog (420 x 400, resizable, Escape closes) centred on the parent; the
        callback runs once when the user presses "Export", never on "Cancel". */
    static void show (ZarpoProject& project, const juce::File& projectFile, juce::Component* parent, Callback onExport);

    ExportAudioDialog (ZarpoProject& project, const juce::File& projectFile, Callback onExport);
    ~ExportAudioDialog() override;

    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** "1:30" reads 90, "90" reads 90; a colon text of other than two parts reads 0, an empty
        text 0. [any] */
    static double durationForSummary (const juce::String& text);
    /** As above, except that a colon text of other than two parts reads 120. [any] */
    static double durationForExport (const juce::String& text);
    /** "m:ss" of the whole seconds; 0 or less reads "0:00". [any] */
    static juce::String formatDuration (double seconds);

    /** The record the "Export" button hands over, from the controls as they stand. */
    ExportSettings currentSettings() const;

    juce::Label title, scopeHeading, songDuration, noSectionsHint, outputHeading, summaryHeading, summary;
    juce::ToggleButton entireSong { "Entire Song" }, allArrangements { "All Arrangements (each section separately)" },
        timeDuration { "Time Duration" };
    juce::TextEditor durationField;
    juce::ToggleButton singleMixed { "Single Mixed WAV" }, multitrack { "Multitrack WAV (one file per track)" },
        busEffects { "Include Bus FX" }, mastering { "Include Mastering Chain" }, mp3 { "Also export MP3 mix" };
    juce::TextButton exportButton { "Export" }, cancelButton { "Cancel" };

private:
    void applyColours();
    void updateVisibility();
    void updateSummary();
    void runExport();
    void closeWith (int result);

    ZarpoProject& project;
    Callback onExport;
    bool arrangementUsable = false;
    double songSeconds = 120.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportAudioDialog)
};
} // namespace zarpo

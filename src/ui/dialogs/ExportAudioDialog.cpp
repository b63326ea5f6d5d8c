/*
 * Shows the export options in a modal window and turns the state of the controls into an
 * ExportSettings record for the caller's callback. The constructor reads the arrangement once to
 * decide which scopes can be chosen and how long the song is, then connects the controls. A click
 * on a scope or output choice runs updateVisibility, which lays the window out again, and then
 * updateSummary, which recomputes the estimate line. Pressing "Export" reads the controls afresh
 * through currentSettings, so nothing is stored between clicks.
 */
#include "ui/dialogs/ExportAudioDialog.h"

#include "core/ExportableTracks.h"
#include "core/ZarpoProject.h"
#include "ui/MainComponent.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/windows/ScaledDialogContent.h"

#include <cmath>
#include <utility>

namespace zarpo
{
namespace
{
using Weight = ZarpoLookAndFeel::FontWeight;

void setUpLabel (juce::Label& label, const juce::String& text, float height, Weight weight,
                 juce::Justification justification = juce::Justification::centredLeft)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (ZarpoLookAndFeel::getInterStatic (height, weight));
    label.setJustificationType (justification);
}

// Blank text counts as 0, which lets one side of a colon be left out: ":30" reads 30 seconds and
// "5:" reads 300.
double readNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    return trimmed.isEmpty() ? 0.0 : trimmed.getDoubleValue();
}

/** The two-part reading of a colon text, or the fallback for any other number of parts. */
double colonDuration (const juce::String& text, double fallback)
{
    // "1:30" splits into "1" and "30" and gives 1 * 60 + 30 = 90, while "1:2:3" splits into three
    // parts and gives the fallback. The seconds part has no upper limit, so "1:90" gives 150.
    juce::StringArray parts;
    parts.addTokens (text, ":", {});
    if (parts.size() != 2)
        return fallback;
    return readNumber (parts[0]) * 60.0 + readNumber (parts[1]);
}
} // namespace

// Returns while the window is still open. The content keeps a reference to the project, so the
// project must outlive the window; the callback is moved into the content and runs later from
// there.
void ExportAudioDialog::show (ZarpoProject& project, const juce::File& projectFile, juce::Component* parent, Callback onExport)
{
    auto content = std::make_unique<ExportAudioDialog> (project, projectFile, std::move (onExport));
    content->setSize (420, 400);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Export Audio";
    options.dialogBackgroundColour = ZarpoLookAndFeel::getBackgroundColour();
    // release() gives up the unique_ptr because setOwned takes over a raw pointer and deletes the
    // content with the window.
    options.content.setOwned (ScaledDialogContent::wrapIfScaled (std::move (content), globalUIScale()).release());
    options.componentToCentreAround = parent;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    options.launchAsync();
}

ExportAudioDialog::ExportAudioDialog (ZarpoProject& p, const juce::File&, Callback callback)
    : project (p), onExport (std::move (callback))
{
    setUpLabel (title, "Export Audio", 18.0f, Weight::Bold, juce::Justification::centred);
    setUpLabel (scopeHeading, "Render Scope", 13.0f, Weight::Bold);
    setUpLabel (songDuration, {}, 12.0f, Weight::Regular);
    setUpLabel (noSectionsHint, "No arrangement sections defined - use Time Duration", 11.0f, Weight::Regular);
    setUpLabel (outputHeading, "Track Output", 13.0f, Weight::Bold);
    setUpLabel (summaryHeading, "Summary", 13.0f, Weight::Bold);
    setUpLabel (summary, {}, 12.0f, Weight::Regular);

    // Two separate groups, so choosing a scope leaves the track output choice alone. Within a
    // group, switching one button on switches its siblings off.
    for (auto* toggle : { &entireSong, &allArrangements, &timeDuration })
        toggle->setRadioGroupId (1);
    for (auto* toggle : { &singleMixed, &multitrack })
        toggle->setRadioGroupId (2);
    entireSong.setToggleState (true, juce::dontSendNotification);
    singleMixed.setToggleState (true, juce::dontSendNotification);
    busEffects.setToggleState (true, juce::dontSendNotification);
    mastering.setToggleState (true, juce::dontSendNotification);

    for (auto* child : std::initializer_list<juce::Component*> { &title, &scopeHeading, &entireSong, &allArrangements, &timeDuration,
                                                                  &songDuration, &durationField, &noSectionsHint, &outputHeading,
                                                                  &singleMixed, &multitrack, &busEffects, &mastering, &mp3,
                                                                  &summaryHeading, &summary, &exportButton, &cancelButton })
        addAndMakeVisible (child);

    int order = 1;
    for (auto* control : std::initializer_list<juce::Component*> { &entireSong, &allArrangements, &timeDuration, &durationField,
                                                                    &singleMixed, &multitrack, &busEffects, &mastering, &mp3,
                                                                    &exportButton, &cancelButton })
    {
        control->setWantsKeyboardFocus (true);
        // Counts from 1 because JUCE reads an order of 0 as "none set".
        control->setExplicitFocusOrder (order++);
    }

    const auto& arrangement = project.getSongArrangement();
    // Sections count only in song mode. Otherwise songSeconds keeps its initial 120 and both
    // arrangement scopes are disabled.
    arrangementUsable = arrangement.isSongMode() && arrangement.getNumSections() > 0;
    if (arrangementUsable)
    {
        noSectionsHint.setVisible (false);
        songSeconds = arrangement.getTotalDurationSeconds (project.getTempo(), project.getClock().getBeatsPerBar());
    }
    else
    {
        entireSong.setEnabled (false);
        allArrangements.setEnabled (false);
        // Switching this on also clears entireSong, which was set above. That works only because
        // the buttons already share a parent: JUCE looks for the rest of a radio group among the
        // siblings.
        timeDuration.setToggleState (true, juce::dontSendNotification);
    }
    songDuration.setText ("Duration: " + formatDuration (songSeconds), juce::dontSendNotification);

    durationField.setText ("2:00", juce::dontSendNotification);
    // Typed input is held to ten digits and colons, so no minus sign or decimal point can be
    // typed.
    durationField.setInputRestrictions (10, "0123456789:");

    for (auto* toggle : { &entireSong, &allArrangements, &timeDuration, &singleMixed, &multitrack })
        toggle->onClick = [this]
        {
            updateVisibility();
            updateSummary();
        };
    for (auto* toggle : { &busEffects, &mastering, &mp3 })
        toggle->onClick = [this] { updateSummary(); };
    durationField.onTextChange = [this] { updateSummary(); };
    exportButton.onClick = [this] { runExport(); };
    cancelButton.onClick = [this] { closeWith (0); };

    applyColours();
    // Runs once by hand because the toggle states above were set without notification. The
    // component has no size yet, so the layout this triggers yields empty rows until setSize.
    updateVisibility();
    updateSummary();
}

ExportAudioDialog::~ExportAudioDialog() = default;

void ExportAudioDialog::applyColours()
{
    // Colours set on a label stay until they are replaced, so lookAndFeelChanged has to run this
    // again after a theme change.
    for (auto* label : { &songDuration, &summary })
        label->setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
    noSectionsHint.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getStatusWarning());
}

void ExportAudioDialog::lookAndFeelChanged()
{
    applyColours();
    repaint();
}

// A colon selects the minutes and seconds reading; without one the whole text is seconds, so
// "2:00" and "120" agree.
double ExportAudioDialog::durationForSummary (const juce::String& text)
{
    const auto trimmed = text.trim();
    return trimmed.contains (":") ? colonDuration (trimmed, 0.0) : readNumber (trimmed);
}

double ExportAudioDialog::durationForExport (const juce::String& text)
{
    const auto trimmed = text.trim();
    return trimmed.contains (":") ? colonDuration (trimmed, 120.0) : readNumber (trimmed);
}

juce::String ExportAudioDialog::formatDuration (double seconds)
{
    // Written as a negated test so that NaN also ends up here. Below, fractions are cut off and
    // minutes are not split into hours: 65.9 gives "1:05" and 3600 gives "60:00".
    if (! (seconds > 0.0))
        return "0:00";
    const auto whole = (juce::int64) seconds;
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

void ExportAudioDialog::updateVisibility()
{
    durationField.setVisible (timeDuration.getToggleState());
    songDuration.setVisible (entireSong.getToggleState());
    const bool perTrack = multitrack.getToggleState();
    busEffects.setVisible (perTrack);
    mastering.setVisible (perTrack);
    // The per-track rows take space only while visible, so the rows below them move. This must
    // follow the setVisible calls, since resized asks the controls whether they are visible.
    resized();
}

void ExportAudioDialog::updateSummary()
{
    // The files the export writes: one per track feeding the Mixer (effects in front of it are
    // part of their instrument's file), the whole-range mix beside them, and the MP3 mixes.
    const int exportable = (int) ExportableTracks::collect (project, ExportableTracks::findMixer (project)).size();
    // Only the displayed track count is raised to at least 1; the file estimates below use the
    // unraised number.
    const int tracks = juce::jmax (1, exportable);
    const int sections = juce::jmax (1, project.getSongArrangement().getNumSections());
    const bool perTrack = multitrack.getToggleState();

    double seconds = 0.0;
    int files = 0;
    if (entireSong.getToggleState() || timeDuration.getToggleState())
    {
        seconds = timeDuration.getToggleState() ? durationForSummary (durationField.getText()) : songSeconds;
        // With 5 exportable tracks this gives 5 + 1 = 6 files per track, or 1 for a single mix.
        files = perTrack ? exportable + 1 : 1;
    }
    else if (allArrangements.getToggleState())
    {
        seconds = songSeconds;
        // With 3 sections and 5 tracks this gives 15 files, or 3 when mixed; the MP3 option then
        // adds one per section, making 18 or 6.
        files = sections * (perTrack ? exportable : 1);
    }
    if (mp3.getToggleState())
        files += allArrangements.getToggleState() ? sections : 1;

    summary.setText (juce::String (tracks) + " tracks | Duration: " + formatDuration (seconds) + " | Est. ~" + juce::String (files)
                         + " files",
                     juce::dontSendNotification);
}

ExportSettings ExportAudioDialog::currentSettings() const
{
    ExportSettings settings;
    // Time Duration is the remaining case, giving 2 when neither of the other scopes is on.
    settings.scope = entireSong.getToggleState() ? 0 : allArrangements.getToggleState() ? 1 : 2;
    settings.trackOutput = multitrack.getToggleState() ? 1 : 0;
    settings.exportMp3 = mp3.getToggleState();
    // Both effect choices are copied even while their toggles are hidden, and the duration below
    // is filled in for every scope.
    settings.includeBusFx = busEffects.getToggleState();
    settings.includeMasteringChain = mastering.getToggleState();
    settings.durationSeconds = durationForExport (durationField.getText());
    return settings;
}

void ExportAudioDialog::runExport()
{
    // Called at most once, however often the button is pressed before the window goes.
    if (auto callback = std::exchange (onExport, nullptr))
        callback (currentSettings());
    // Closing comes after the callback, so the settings are read while the controls still exist.
    // An empty callback is skipped and the window closes all the same.
    closeWith (1);
}

void ExportAudioDialog::closeWith (int result)
{
    // Does nothing when the component is not inside a DialogWindow.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
}

void ExportAudioDialog::paint (juce::Graphics& g)
{
    g.fillAll (ZarpoLookAndFeel::getBackgroundColour());
    g.setColour (ZarpoLookAndFeel::getDividerColour());
    // Each rule lies 4 pixels above its component, inside the gap of 8 or 12 pixels that resized
    // leaves there. Changing those gaps moves the rules too.
    for (const auto* below : std::initializer_list<const juce::Component*> { &scopeHeading, &outputHeading, &mp3, &summaryHeading })
        g.fillRect (12, below->getY() - 4, getWidth() - 24, 1);
}

void ExportAudioDialog::resized()
{
    auto area = getLocalBounds().reduced (12);
    auto buttons = area.removeFromBottom (30);
    cancelButton.setBounds (buttons.removeFromRight (80));
    buttons.removeFromRight (8);
    exportButton.setBounds (buttons.removeFromRight (80));
    // Starts again from the full inner area. At 420 x 400 that is 376 pixels high, and with the
    // hint and both per-track rows shown the column needs 366. Keeping the 30 pixels off for the
    // buttons would leave the summary no height.
    area = getLocalBounds().reduced (12);

    auto take = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };
    title.setBounds (take (28));
    take (12);
    scopeHeading.setBounds (take (20));
    take (4);
    {
        auto row = take (22);
        entireSong.setBounds (row.removeFromLeft (200));
        songDuration.setBounds (row);
    }
    take (2);
    allArrangements.setBounds (take (22));
    take (2);
    {
        auto row = take (22);
        timeDuration.setBounds (row.removeFromLeft (200));
        durationField.setBounds (row.removeFromLeft (80));
    }
    take (2);
    if (noSectionsHint.isVisible())
    {
        noSectionsHint.setBounds (take (18));
        take (2);
    }
    take (8);
    outputHeading.setBounds (take (20));
    take (4);
    singleMixed.setBounds (take (22));
    take (2);
    multitrack.setBounds (take (22));
    take (2);
    // Stands for both toggles, since updateVisibility shows and hides them together.
    if (busEffects.isVisible())
    {
        busEffects.setBounds (take (22).withTrimmedLeft (24));
        mastering.setBounds (take (22).withTrimmedLeft (24));
    }
    take (8);
    mp3.setBounds (take (22));
    take (12);
    summaryHeading.setBounds (take (20));
    take (4);
    summary.setBounds (take (20));
}
} // namespace zarpo

/*
 * Gathers the settings for a generated song, has ArrangementEngine build it into the project, and
 * reports the outcome. The constructor copies in the built-in templates and fills the controls; a
 * change in the template box updates selectedTemplate and then the preview, which draws straight
 * from the dialog's own template list. Generate runs doGenerate, which may first ask about scenes
 * the user made, and then generateWith, which either shows an error and stays open or passes on
 * the summary and closes the window with result 1. Cancel closes it with 0. JUCE combo boxes
 * reserve id 0 for no selection, so ids start at 1 and are converted back to indexes when read.
 */
#include "ui/dialogs/SongStructureDialog.h"

#include "composition/ArrangementEngine.h"
#include "composition/ElementManager.h"
#include "composition/ScaleLibrary.h"
#include "composition/SceneSlotPlan.h"
#include "core/SceneManager.h"
#include "core/ZarpoProject.h"
#include "ui/MainComponent.h"
#include "ui/common/AlertLauncher.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/windows/ScaledDialogContent.h"

#include <cmath>
#include <limits>
#include <random>

namespace zarpo
{
namespace
{
using LF = ZarpoLookAndFeel;

constexpr int margin = 12, rowHeight = 24, rowGap = 8, titleHeight = 30, previewHeight = 60, buttonRowHeight = 30;
const char* const rootNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
const char* const noSelectionText = "No valid template selected.";

/** The user's scenes in the question: their numbers as the scene row shows them, and their names. */
juce::String describeScenes (ZarpoProject& project, const std::vector<int>& slots)
{
    juce::StringArray shown;
    // Slots count from 0 but are shown from 1, so a scene called Verse in slot 2 reads 3 "Verse".
    // A slot without a scene is left out of the text.
    for (const int slot : slots)
        if (const auto* scene = project.getSceneManager().getScene (slot))
            shown.add (juce::String (slot + 1) + " \"" + scene->name + "\"");
    return shown.joinIntoString (", ");
}

// The engine answers with one string for success and failure alike, so a failure is recognised by
// its exact wording. These texts must match the engine's letter for letter: an error worded
// differently would be passed on as a summary and close the dialog.
bool isGenerationError (const juce::String& text)
{
    return text == "Invalid template index." || text == "Template has no parts." || text == "No Pattern or Rhythm nodes found.";
}

void styleLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, LF::getTextColour());
}

void styleSlider (juce::Slider& slider, double minimum, double maximum, double step, double value)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 40, 20);
    slider.setRange (minimum, maximum, step);
    slider.setValue (value, juce::dontSendNotification);
}
} // namespace

//==============================================================================
juce::Colour SongStructureDialog::TemplatePreview::getRoleColour (SectionRole role)
{
    // Roles listed in one case share a colour, so an Intro and an Outro are told apart by the name
    // drawn in the block. A role not listed falls back to the dim text colour.
    switch (role)
    {
        case SectionRole::Intro: case SectionRole::Outro: return LF::getCategoricalColour (11);
        case SectionRole::Verse: case SectionRole::A: return LF::getCategoricalColour (0);
        case SectionRole::PreChorus: case SectionRole::Buildup: case SectionRole::B: return LF::getCategoricalColour (1);
        case SectionRole::Chorus: case SectionRole::Drop: case SectionRole::C: return LF::getCategoricalColour (10);
        case SectionRole::Bridge: return LF::getCategoricalColour (3);
        case SectionRole::Breakdown: case SectionRole::Break: return LF::getCategoricalColour (4);
        case SectionRole::D: return LF::getCategoricalColour (6);
        case SectionRole::E: case SectionRole::Variation: return LF::getCategoricalColour (2);
        case SectionRole::Loop: return LF::getCategoricalColour (8);
        default: return LF::getDimTextColour();
    }
}

void SongStructureDialog::TemplatePreview::paint (juce::Graphics& g)
{
    g.fillAll (LF::getSurfaceInset());
    if (shown == nullptr || shown->parts.empty())
        return;
    // The blocks share the width in proportion to their shortest lengths, so the total has to be
    // known before the first one is drawn.
    int totalBars = 0;
    for (const auto& part : shown->parts)
        totalBars += part.minBars;
    // The total is the divisor below, so a template whose parts add up to no bars draws only the
    // background.
    if (totalBars <= 0)
        return;

    const auto area = getLocalBounds().toFloat().reduced (2.0f);
    // In the dialog's own layout the preview is 436 wide, which leaves 432 after the inset. With
    // 108 bars in total each bar gets 4 pixels, and an 8-bar part takes 32.
    const float pixelsPerBar = area.getWidth() / (float) totalBars;
    float x = area.getX();
    for (const auto& part : shown->parts)
    {
        const float width = (float) part.minBars * pixelsPerBar;
        const auto colour = getRoleColour (part.role);
        // One pixel is held back as a gap between neighbours. The clamp keeps the width from going
        // negative when a part is narrower than a pixel.
        const juce::Rectangle<float> block (x, area.getY(), juce::jmax (0.0f, width - 1.0f), area.getHeight());
        g.setColour (colour.withAlpha (0.5f));
        g.fillRoundedRectangle (block, 2.0f);
        g.setColour (colour);
        g.drawRoundedRectangle (block, 2.0f, 1.0f);

        // An energy of 1 fills the lowest 30% of the block. In a preview 60 high, 56 after the
        // inset, an energy of 0.5 gives a strip of 8.4 pixels.
        const float energyHeight = area.getHeight() * part.energy * 0.3f;
        g.setColour (colour.withAlpha (0.3f));
        g.fillRect (x + 1.0f, area.getBottom() - energyHeight, juce::jmax (0.0f, width - 3.0f), energyHeight);

        g.setColour (LF::getTextColour());
        g.setFont (LF::getInterStatic (10.0f));
        g.drawText (ElementManager::getSectionRoleName (part.role),
                    juce::Rectangle<float> (x + 2.0f, area.getY(), juce::jmax (0.0f, width - 4.0f), area.getHeight() * 0.6f),
                    juce::Justification::centred, true);
        g.setColour (LF::getTextColour().withAlpha (0.6f));
        g.setFont (LF::getInterStatic (9.0f));
        g.drawText (juce::String (part.minBars) + "b",
                    juce::Rectangle<float> (x, area.getY() + area.getHeight() * 0.5f, width, area.getHeight() * 0.4f),
                    juce::Justification::centred, true);
        x += width;
    }
}

//==============================================================================
std::unique_ptr<juce::Component> SongStructureDialog::makeContent (ZarpoProject* project, Completion onGenerated, float uiScale)
{
    auto dialog = std::make_unique<SongStructureDialog> (project, std::move (onGenerated));
    dialog->setSize (dialogWidth, dialogHeight);
    return ScaledDialogContent::wrapIfScaled (std::move (dialog), uiScale);
}

void SongStructureDialog::show (ZarpoProject* project, juce::Component* parent, Completion onGenerated)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = dialogTitle;
    options.dialogBackgroundColour = LF::getBackgroundColour();
    // The window takes ownership of the content, hence the release() from the unique_ptr.
    options.content.setOwned (makeContent (project, std::move (onGenerated), globalUIScale()).release());
    options.componentToCentreAround = parent;
    // Returns at once, with the window modal and deleting itself when dismissed. The caller learns
    // of a generated song only through onGenerated.
    options.launchAsync();
}

SongStructureDialog::SongStructureDialog (ZarpoProject* projectToUse, Completion completion)
    : project (projectToUse), onGenerated (std::move (completion)), templates (ArrangementEngine::getBuiltInTemplates())
{
    titleLabel.setText (dialogTitle, juce::dontSendNotification);
    titleLabel.setFont (LF::getInterStatic (18.0f, LF::FontWeight::Bold));
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setColour (juce::Label::textColourId, LF::getTextColour());

    styleLabel (templateLabel, "Template:");
    for (size_t i = 0; i < templates.size(); ++i)
        templateBox.addItem (templates[i].name, (int) i + 1);
    // Selected silently, so the preview is not filled from here; the updatePreview call at the end
    // of the constructor does that. Id 1 matches selectedTemplate's initial 0, and with no
    // templates that index fails the range checks in updatePreview and doGenerate.
    templateBox.setSelectedId (1, juce::dontSendNotification);
    templateBox.onChange = [this]
    {
        // With nothing selected the id is 0 and the index becomes -1, which the range checks treat
        // as no template.
        selectedTemplate = templateBox.getSelectedId() - 1;
        updatePreview();
    };

    styleLabel (variationLabel, "Variation Intensity:");
    styleSlider (variationSlider, 0.0, 2.0, 0.1, 1.0);
    styleLabel (durationLabel, "Target Duration (min):");
    styleSlider (durationSlider, 2.0, 8.0, 0.5, 5.0);

    styleLabel (scaleLabel, "Scale:");
    scaleBox.addItem ("Auto-detect", 1);
    // The id runs on across the categories, because ids in one box must be unique. Nothing maps it
    // back to a scale: makeConfig takes the box's text instead.
    int scaleId = 2;
    for (const auto& [category, names] : ScaleLibrary::getScaleNamesByCategory())
        for (const auto& name : names)
            scaleBox.addItem (name, scaleId++);
    scaleBox.setSelectedId (1, juce::dontSendNotification);

    styleLabel (rootLabel, "Root:");
    rootBox.addItem ("Auto-detect", 1);
    for (int i = 0; i < 12; ++i)
        rootBox.addItem (rootNames[i], i + 2);
    rootBox.setSelectedId (1, juce::dontSendNotification);

    styleLabel (seedLabel, "Seed:");
    seedField.setText ("0", false);
    // The largest 64-bit value has 20 digits, so every seed can be typed. Some 20-digit entries
    // are larger still, which parseSeed caps.
    seedField.setInputRestrictions (20, "0123456789");
    randomButton.onClick = [this]
    {
        std::random_device device;
        seedField.setText (juce::String ((juce::uint32) device()), true);
    };

    autoCreateToggle.setToggleState (true, juce::dontSendNotification);

    messageBox.setMultiLine (true);
    messageBox.setReadOnly (true);
    messageBox.setFont (LF::getInterStatic (12.0f));

    generateButton.onClick = [this] { doGenerate(); };
    cancelButton.onClick = [this] { closeWith (0); };

    for (juce::Component* c : { (juce::Component*) &titleLabel, (juce::Component*) &templateLabel, (juce::Component*) &templateBox,
                                (juce::Component*) &preview, (juce::Component*) &variationLabel, (juce::Component*) &variationSlider,
                                (juce::Component*) &durationLabel, (juce::Component*) &durationSlider, (juce::Component*) &scaleLabel,
                                (juce::Component*) &scaleBox, (juce::Component*) &rootLabel, (juce::Component*) &rootBox,
                                (juce::Component*) &seedLabel, (juce::Component*) &seedField, (juce::Component*) &randomButton,
                                (juce::Component*) &autoCreateToggle, (juce::Component*) &messageBox, (juce::Component*) &generateButton,
                                (juce::Component*) &cancelButton })
        addAndMakeVisible (*c);
    updatePreview();
    setSize (dialogWidth, dialogHeight);
}

void SongStructureDialog::updatePreview()
{
    const bool valid = selectedTemplate >= 0 && selectedTemplate < (int) templates.size();
    // The preview keeps this pointer into the vector, so templates must not be resized or replaced
    // while the preview points at an element. It is filled once, in the constructor's initialiser
    // list.
    preview.setTemplate (valid ? &templates[(size_t) selectedTemplate] : nullptr);
    preview.repaint();
}

std::uint64_t SongStructureDialog::parseSeed (const juce::String& digits) noexcept
{
    constexpr auto largest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (auto c : digits)
    {
        // Reading stops at the first character that is not a digit, so "12a3" gives 12.
        if (c < '0' || c > '9')
            break;
        const auto digit = (std::uint64_t) (c - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently. After
        // 1844674407370955161 a final 5 still fits and gives exactly the largest value, while for
        // a 6 the limit drops to 1844674407370955160 and the result is capped.
        if (value > (largest - digit) / 10)
            return largest;
        value = value * 10 + digit;
    }
    return value;
}

// Takes a snapshot of the controls. keepUserScenes is not set here but by the answer to
// doGenerate's question.
ArrangementConfig SongStructureDialog::makeConfig() const
{
    ArrangementConfig config;
    config.templateIndex = selectedTemplate;
    config.targetDurationMin = (float) durationSlider.getValue();
    config.variationIntensity = (float) variationSlider.getValue();
    config.seed = parseSeed (seedField.getText());
    config.autoCreateMissing = autoCreateToggle.getToggleState();
    config.scaleName = scaleBox.getSelectedId() > 1 ? scaleBox.getText() : juce::String();
    // Auto-detect has id 1 and becomes -1; otherwise the result counts semitones up from C, so A
    // with id 11 becomes 9.
    config.rootNote = rootBox.getSelectedId() > 1 ? rootBox.getSelectedId() - 2 : -1;
    return config;
}

void SongStructureDialog::doGenerate()
{
    if (project == nullptr || selectedTemplate < 0 || selectedTemplate >= (int) templates.size())
    {
        messageBox.setText (noSelectionText, false);
        return;
    }
    // These are the user's own scenes that the selected template would overwrite. Without such
    // scenes there is nothing to ask, and the song is generated straight away.
    const auto mine = SceneSlotPlan::userScenesReplaced (*project, selectedTemplate);
    if (mine.empty())
    {
        generateWith (makeConfig());
        return;
    }

    const auto message = "The song's scenes would replace scenes you captured or renamed: " + describeScenes (*project, mine)
                         + ".\n\nReplace them, or keep them and let the song use the other slots?";
    // The answer arrives after this method has returned, and the dialog may be gone by then; the
    // safe pointer turns null in that case.
    juce::Component::SafePointer<SongStructureDialog> safeThis (this);
    AlertLauncher::show ({ replaceQuestionTitle, message, { "Replace", "Keep My Scenes", "Cancel" },
                           juce::MessageBoxIconType::QuestionIcon, this },
                         [safeThis, config = makeConfig()] (int choice) mutable
                         {
                             // Choices follow the order of the button texts: 0 replaces, 1 keeps.
                             // Any other value, Cancel included, leaves the project and the dialog
                             // as they are.
                             if (safeThis == nullptr || (choice != 0 && choice != 1))
                                 return;
                             config.keepUserScenes = choice == 1;
                             safeThis->generateWith (config);
                         });
}

// Needs a project: the pointer is dereferenced here without a test, and doGenerate tests it before
// coming this way.
void SongStructureDialog::generateWith (const ArrangementConfig& config)
{
    const auto result = ArrangementEngine::generate (*project, config);
    if (isGenerationError (result))
    {
        // Nothing was made: the user may add patterns or pick another template and try again.
        messageBox.setText (result, false);
        return;
    }
    // Called before closeWith, so getCloseResult still gives -1 while the callback runs.
    if (onGenerated)
        onGenerated (result);
    closeWith (1);
}

void SongStructureDialog::closeWith (int result)
{
    // Stored first and regardless of the window, so the result can also be read when the dialog is
    // not inside a DialogWindow.
    closeResult = result;
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
}

//==============================================================================
void SongStructureDialog::paint (juce::Graphics& g)
{
    g.fillAll (LF::getBackgroundColour());
}

void SongStructureDialog::resized()
{
    auto area = getLocalBounds().reduced (margin);
    // Captures area by reference, so each call moves the start of the next row down. The rows are
    // cut from the top one after another, which makes the order of the statements the order on
    // screen.
    auto gap = [&area] { area.removeFromTop (rowGap); };
    titleLabel.setBounds (area.removeFromTop (titleHeight));
    gap();

    auto row = area.removeFromTop (rowHeight);
    templateLabel.setBounds (row.removeFromLeft (80));
    templateBox.setBounds (row);
    gap();
    preview.setBounds (area.removeFromTop (previewHeight));
    gap();
    row = area.removeFromTop (rowHeight);
    variationLabel.setBounds (row.removeFromLeft (130));
    variationSlider.setBounds (row);
    gap();
    row = area.removeFromTop (rowHeight);
    durationLabel.setBounds (row.removeFromLeft (150));
    durationSlider.setBounds (row);
    gap();
    row = area.removeFromTop (rowHeight);
    scaleLabel.setBounds (row.removeFromLeft (40));
    scaleBox.setBounds (row.removeFromLeft (160));
    row.removeFromLeft (12);
    rootLabel.setBounds (row.removeFromLeft (36));
    rootBox.setBounds (row);
    gap();
    row = area.removeFromTop (rowHeight);
    seedLabel.setBounds (row.removeFromLeft (40));
    seedField.setBounds (row.removeFromLeft (120));
    row.removeFromLeft (4);
    randomButton.setBounds (row.removeFromLeft (juce::jmin (70, row.getWidth())));
    gap();
    autoCreateToggle.setBounds (area.removeFromTop (rowHeight));
    area.removeFromTop (12);

    // The buttons are cut from the bottom, and the message box takes whatever is left between them
    // and the toggle. At the default height of 512 the rows above use 302 of the 488 inside the
    // margins, and the buttons with their gap use 38, leaving 148 for messages.
    auto buttons = area.removeFromBottom (buttonRowHeight);
    cancelButton.setBounds (buttons.removeFromRight (80));
    buttons.removeFromRight (8);
    generateButton.setBounds (buttons.removeFromRight (100));
    area.removeFromBottom (8);
    messageBox.setBounds (area);
}
} // namespace zarpo

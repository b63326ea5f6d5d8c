/*
 * Shows the scene manager's slots as a row of buttons and turns clicks and menu choices into
 * capture, recall, rename and clear calls on it. The buttons hold only copies of the scene state:
 * the manager changes first, its listener callbacks then lead to refreshSlotStates, which reads
 * all slots again. A timer runs during a crossfade or a pending recall to move the progress bar
 * and the pulsing fills. Menus, dialogs and delayed calls can finish after the panel is gone, so
 * they reach it through weak references.
 */
#include "ui/views/ScenePanel.h"

#include "core/ZarpoProject.h"
#include "ui/common/PopupMenuLauncher.h"
#include "ui/common/UiTime.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/views/SceneAndStripLooks.h"

namespace zarpo
{
namespace
{
using LF = ZarpoLookAndFeel;

struct FadeChoice
{
    int id;
    const char* text;
    double beats;
};
// Ids start at 1 because a ComboBox reports 0 when nothing is selected.
constexpr FadeChoice fadeChoices[] = { { 1, "Instant", 0.0 }, { 2, "1 beat", 1.0 },   { 3, "2 beats", 2.0 },
                                       { 4, "4 beats", 4.0 }, { 5, "8 beats", 8.0 }, { 6, "16 beats", 16.0 } };

constexpr int fadeLabelWidth = 32;
constexpr int selectorMaxWidth = 80;
constexpr int labelGap = 12;

// Values start at 1 because a dismissed PopupMenu returns 0, which handleMenuResult ignores.
enum MenuItem
{
    captureItem = 1,
    renameItem = 2,
    clearItem = 3
};
} // namespace

//==============================================================================
ScenePanel::SceneSlotButton::SceneSlotButton (ScenePanel& owner, int slotIndex) : panel (owner), index (slotIndex)
{
    setRepaintsOnMouseActivity (false);
}

void ScenePanel::SceneSlotButton::setPopulated (bool shouldBe) { populated = shouldBe; repaint(); }
void ScenePanel::SceneSlotButton::setActive (bool shouldBe) { active = shouldBe; repaint(); }
void ScenePanel::SceneSlotButton::setCrossfadeTarget (bool shouldBe) { crossfadeTarget = shouldBe; repaint(); }
void ScenePanel::SceneSlotButton::setPending (bool shouldBe) { pending = shouldBe; repaint(); }
void ScenePanel::SceneSlotButton::setSceneName (const juce::String& name) { sceneName = name; repaint(); }

juce::String ScenePanel::SceneSlotButton::getDisplayText() const
{
    const auto number = juce::String (index + 1);
    // A default name adds nothing to the number: slot index 2 named "Scene 3" shows just "3".
    if (sceneName.isEmpty() || sceneName == "Scene " + number)
        return number;
    // As many leading letters as the face holds (a slot not laid out yet takes its usual width).
    const auto font = LF::getInterStatic (11.0f);
    // Two pixels stay free on each side, so the usual 28 px slot leaves 24 px for text.
    const auto room = (float) ((getWidth() > 0 ? getWidth() : 28) - 4);
    // The first letter is kept even when it is wider than the room, so a named slot is not blank
    // for lack of space.
    auto shown = sceneName.substring (0, 1);
    for (int length = 2; length <= sceneName.length(); ++length)
    {
        const auto candidate = sceneName.substring (0, length);
        // Measured without trailing spaces, so a space that would not fit does not end the search
        // before the next letter is tried.
        if (font.getStringWidthFloat (candidate.trimEnd()) > room)
            break;
        shown = candidate;
    }
    return shown.trimEnd();
}

void ScenePanel::SceneSlotButton::mouseDown (const juce::MouseEvent& event)
{
    // Tested before the modifiers, so a right click with Ctrl held opens the menu and does not
    // capture.
    if (event.mods.isRightButtonDown())
    {
        showContextMenu();
        return;
    }
    panel.handleSlotClick (index, event.mods);
}

void ScenePanel::SceneSlotButton::showContextMenu()
{
    juce::PopupMenu menu;
    menu.addItem (captureItem, "Capture Here");
    if (populated)
    {
        menu.addItem (renameItem, "Rename...");
        menu.addSeparator();
        menu.addItem (clearItem, "Clear");
    }
    // The callback takes the panel weakly and the slot by number, not this button, since the
    // choice may arrive after both have been deleted.
    juce::WeakReference<ScenePanel> safePanel (&panel);
    const int slot = index;
    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                             [safePanel, slot] (int result)
                             {
                                 if (safePanel != nullptr)
                                     safePanel->handleMenuResult (slot, result);
                             });
}

void ScenePanel::SceneSlotButton::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    const auto accent = LF::getAccentColour();
    g.setColour (viewlooks::sceneSlotFill (active, pending, crossfadeTarget, populated, (double) UiTime::getMillisecondCounter()));
    g.fillRoundedRectangle (area, 4.0f);

    // Pending is tested first here but active comes first in the fill, so a slot that is both has
    // the solid accent fill with the fainter 0.5 outline.
    if (active || crossfadeTarget || pending)
        g.setColour (accent.withAlpha (pending ? 0.5f : 0.8f));
    else
        g.setColour (LF::getDividerColour());
    g.drawRoundedRectangle (area, 4.0f, 1.0f);

    g.setColour (viewlooks::sceneSlotTextColour (active, populated));
    g.setFont (LF::getInterStatic (11.0f));
    g.drawText (getDisplayText(), getLocalBounds(), juce::Justification::centred, false);
}

//==============================================================================
ScenePanel::ScenePanel()
{
    for (int i = 0; i < SceneManager::numScenes; ++i)
    {
        slotButtons[(size_t) i] = std::make_unique<SceneSlotButton> (*this, i);
        addAndMakeVisible (*slotButtons[(size_t) i]);
    }
    fadeLabel.setFont (LF::getInterStatic (11.0f));
    addAndMakeVisible (fadeLabel);
    for (const auto& choice : fadeChoices)
        fadeSelector.addItem (choice.text, choice.id);
    // Id 4 is the "4 beats" choice, which is the fade used until the user picks another.
    fadeSelector.setSelectedId (4, juce::dontSendNotification);
    addAndMakeVisible (fadeSelector);
    // Has to come after the loop that creates the slots, because it dereferences every one of
    // them.
    lookAndFeelChanged();
}

ScenePanel::~ScenePanel()
{
    stopTimer();
    // The manager must not keep a pointer to a dead listener. The project is held by raw pointer,
    // so it has to be alive here or have been replaced through setProject before.
    if (project != nullptr)
        project->getSceneManager().removeListener (this);
}

void ScenePanel::setProject (ZarpoProject* newProject)
{
    // Leaves the old manager before the pointer is overwritten; afterwards there would be no way
    // to reach it. Setting the same project again removes and re-adds the listener, so it is not
    // registered twice.
    if (project != nullptr)
        project->getSceneManager().removeListener (this);
    project = newProject;
    if (project != nullptr)
        project->getSceneManager().addListener (this);
    refreshSlotStates();
}

void ScenePanel::refreshSlotStates()
{
    if (project == nullptr)
        return;
    const auto& scenes = project->getSceneManager();
    const int activeIndex = scenes.getActiveSceneIndex();
    // -1 equals no slot index, so without a crossfade the loop below clears the target mark on
    // every slot.
    const int targetIndex = scenes.isCrossfading() ? scenes.getCrossfadeTargetIndex() : -1;
    const int pendingIndex = scenes.getPendingRecallIndex() >= 0 ? scenes.getPendingRecallIndex() : -1;
    for (int i = 0; i < SceneManager::numScenes; ++i)
    {
        auto& button = *slotButtons[(size_t) i];
        const auto* scene = scenes.getScene (i);
        button.setPopulated (scene != nullptr && scene->populated);
        button.setActive (i == activeIndex);
        button.setCrossfadeTarget (i == targetIndex);
        button.setPending (i == pendingIndex);
        button.setSceneName (scene != nullptr ? scene->name : juce::String());
    }
}

double ScenePanel::getSelectedCrossfadeBeats() const
{
    for (const auto& choice : fadeChoices)
        if (choice.id == fadeSelector.getSelectedId())
            return choice.beats;
    return 0.0;
}

void ScenePanel::handleSlotClick (int slotIndex, juce::ModifierKeys modifiers)
{
    if (project == nullptr)
        return;
    auto& scenes = project->getSceneManager();
    // Ctrl captures into the slot whether or not it already holds a scene; a plain click on an
    // empty slot does nothing.
    if (modifiers.isCtrlDown())
        scenes.captureScene (slotIndex, *project);
    else if (scenes.isScenePopulated (slotIndex))
        scenes.recallScene (slotIndex, *project, getSelectedCrossfadeBeats());
}

void ScenePanel::handleMenuResult (int slotIndex, int result)
{
    // Checked again because the project may have been detached while the menu was open. The choice
    // applies to the project set now, not the one shown when the menu opened.
    if (project == nullptr)
        return;
    switch (result)
    {
        case captureItem: project->getSceneManager().captureScene (slotIndex, *project); break;
        case renameItem: showRenameDialog (slotIndex); break;
        case clearItem: project->getSceneManager().clearScene (slotIndex); break;
        default: break;
    }
}

void ScenePanel::showRenameDialog (int slotIndex)
{
    // Callers must make sure there is a project. The scene pointer is used only to fill in the
    // text field; the callback goes by slot index, as the scene may change while the dialog is
    // open.
    const auto* scene = project->getSceneManager().getScene (slotIndex);
    auto* window = new juce::AlertWindow ("Rename Scene", "Enter a new name:", juce::MessageBoxIconType::NoIcon, this);
    window->addTextEditor ("name", scene != nullptr ? scene->name : juce::String());
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    juce::WeakReference<ScenePanel> safePanel (this);
    // The final true lets JUCE delete the window once it is dismissed. That happens after the
    // callback has run, so the callback can still read the text field through the raw pointer.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safePanel, window, slotIndex] (int result)
    {
        if (result == 1 && safePanel != nullptr && safePanel->project != nullptr)
            safePanel->project->getSceneManager().renameScene (slotIndex, window->getTextEditorContents ("name"));
    }), true);
}

//==============================================================================
void ScenePanel::notifySceneRecalled()
{
    if (onSceneRecalled)
        onSceneRecalled();
    // The project settles some of a recall a moment later (engine parameters, plug-in states), so
    // the views are brought up to date once more.
    juce::WeakReference<ScenePanel> safePanel (this);
    // Each recall schedules its own follow-up and none is cancelled, so two quick recalls give
    // four calls in total. The callback is tested again because it may have been cleared in the
    // meantime.
    UiTime::callAfterDelay (followUpDelayMs, [safePanel]
    {
        if (safePanel != nullptr && safePanel->onSceneRecalled)
            safePanel->onSceneRecalled();
    });
}

void ScenePanel::postRefresh()
{
    // The slots are read when the message runs, not when it is posted, so they show the manager's
    // state at that later moment.
    juce::WeakReference<ScenePanel> safePanel (this);
    juce::MessageManager::callAsync ([safePanel]
    {
        if (safePanel != nullptr)
            safePanel->refreshSlotStates();
    });
}

void ScenePanel::activeSceneChanged (int)
{
    // Refreshed first, so the slots already show the new active scene when onSceneRecalled runs.
    refreshSlotStates();
    notifySceneRecalled();
}

void ScenePanel::crossfadeStarted (int)
{
    crossfading = true;
    startTimerHz (timerRateHz);
    postRefresh();
}

void ScenePanel::crossfadeProgressChanged (float progress)
{
    // Only stores the value; the timer's next tick repaints the bar.
    crossfadeProgress = progress;
}

void ScenePanel::crossfadeCompleted (int)
{
    crossfading = false;
    crossfadeProgress = 0.0f;
    stopTimer();
    refreshSlotStates();
    // With the timer stopped no further tick would redraw the panel, so this repaint is what
    // removes the finished bar.
    repaint();
    notifySceneRecalled();
}

void ScenePanel::sceneContentChanged (int)
{
    postRefresh();
}

void ScenePanel::scenePending (int)
{
    // Keeps the waiting slot pulsing; timerCallback stops the timer once nothing is pending or
    // fading.
    startTimerHz (timerRateHz);
    postRefresh();
}

void ScenePanel::timerCallback()
{
    if (project == nullptr)
        return;
    const auto& scenes = project->getSceneManager();
    if (scenes.isCrossfading())
    {
        crossfadeProgress = scenes.getCrossfadeProgress();
        repaint();
        const int target = scenes.getCrossfadeTargetIndex();
        if (target >= 0 && target < SceneManager::numScenes)
            slotButtons[(size_t) target]->repaint();
    }
    // The pulse is computed from the clock at paint time, so the slot must be repainted on each
    // tick to move.
    const int pendingIndex = scenes.getPendingRecallIndex();
    if (pendingIndex >= 0 && pendingIndex < SceneManager::numScenes)
        slotButtons[(size_t) pendingIndex]->repaint();
    if (! scenes.isCrossfading() && pendingIndex < 0)
        stopTimer();
}

//==============================================================================
void ScenePanel::paint (juce::Graphics& g)
{
    g.fillAll (LF::getBackgroundColour());
    g.setColour (LF::getDividerColour());
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
    // The bar grows from the left along the bottom edge, over the divider: at progress 0.25 a 400
    // px wide panel shows 100 px of it.
    if (crossfading && crossfadeProgress > 0.0f)
    {
        const float barHeight = (float) juce::jmin (2, getHeight());
        g.setColour (LF::getAccentColour().withAlpha (0.5f));
        g.fillRect (0.0f, (float) getHeight() - barHeight, (float) getWidth() * juce::jlimit (0.0f, 1.0f, crossfadeProgress), barHeight);
    }
}

void ScenePanel::lookAndFeelChanged()
{
    fadeLabel.setColour (juce::Label::textColourId, LF::getDimTextColour());
    fadeSelector.setColour (juce::ComboBox::backgroundColourId, LF::getSurfaceColour());
    fadeSelector.setColour (juce::ComboBox::textColourId, LF::getTextColour());
    // The slots look up their colours while painting, so a repaint is enough for them.
    for (auto& button : slotButtons)
        button->repaint();
}

void ScenePanel::resized()
{
    auto area = getLocalBounds().withTrimmedLeft (4).withTrimmedRight (4).withTrimmedTop (2).withTrimmedBottom (2);
    for (auto& button : slotButtons)
    {
        button->setBounds (area.removeFromLeft (slotWidth));
        area.removeFromLeft (slotGap);
    }
    // A gap already follows the last slot, so only the remaining 10 px are taken to make 12.
    area.removeFromLeft (labelGap - slotGap);
    fadeLabel.setBounds (area.removeFromLeft (fadeLabelWidth));
    area.removeFromLeft (2);
    // The selector gives way first when space is short. With 16 slots it starts at x = 528, so a
    // 600 px wide panel leaves it 68 px, and it reaches its full 80 px from 612 px on.
    fadeSelector.setBounds (area.removeFromLeft (juce::jmin (selectorMaxWidth, juce::jmax (0, area.getWidth()))));
}
} // namespace zarpo

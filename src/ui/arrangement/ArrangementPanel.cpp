/*
 * Draws a project's song sections as blocks on a scrollable, zoomable bar timeline and lets the
 * user add, resize, edit, duplicate and remove them. Edits from buttons, menu and editor pass
 * through editSong, which changes the song under the clock's lock and then updates the transport.
 * A resize drag takes the lock itself on each move and updates the transport once, on release.
 * scrollOffset, in pixels, and pixelsPerBar turn bars into positions for painting, hit tests and
 * playhead following alike. The panel works without a project, so entry points check for null
 * before they use it.
 */
#include "ui/arrangement/ArrangementPanel.h"

#include "core/ZarpoProject.h"
#include "modulation/AutomationSource.h"
#include "modulation/ModulationMatrix.h"
#include "ui/arrangement/AutomationCurve.h"
#include "ui/common/PopupMenuLauncher.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>

namespace zarpo
{
namespace
{
using LF = ZarpoLookAndFeel;

constexpr int buttonInset = 2;
constexpr int toggleWidth = 32;
constexpr int addButtonWidth = 24;
// Distance between two samples of an automation curve: a strip 600 pixels wide takes about 300
// evaluations per curve and repaint.
constexpr float sampleStepPixels = 2.0f;
// Length of time the strip's width stands for while song mode is off.
constexpr double overlayBeatsWithoutSong = 32.0;

// The ids start at 1 because a popup menu reports 0 when it is dismissed without a choice.
enum MenuItem
{
    addAfterItem = 1,
    duplicateItem = 2,
    editItem = 3,
    removeItem = 4
};

// Expects an index of 0 or more: 0 gives "A" and 15 gives "P". Callers handle the negative "no
// scene" value first.
juce::String sceneLetter (int sceneIndex)
{
    return juce::String::charToString ((juce::juce_wchar) ('A' + sceneIndex));
}
} // namespace

ArrangementPanel::ArrangementPanel (ZarpoProject* projectToUse) : project (projectToUse)
{
    // The button flips its own state before onClick runs, so the handler reads the new state.
    enableToggle.setClickingTogglesState (true);
    enableToggle.setTooltip ("Enable/disable song arrangement");
    enableToggle.setTitle ("Enable Arrangement");
    enableToggle.onClick = [this]
    {
        // editSong uses the project without a check, so its callers make one.
        if (project == nullptr)
            return;
        const bool on = enableToggle.getToggleState();
        editSong ([on] (SongArrangement& song) { song.setSongMode (on); });
    };
    addButton.setTooltip ("Add section");
    addButton.setTitle ("Add Section");
    addButton.onClick = [this]
    {
        if (project == nullptr)
            return;
        // The count is read inside the edit, under the same lock as the insertion.
        editSong ([] (SongArrangement& song) { song.addSection (makeNewSection (song.getNumSections())); });
    };
    addAndMakeVisible (enableToggle);
    addAndMakeVisible (addButton);
    refreshEnableState();
    // Balanced by removeListener in the destructor; without that the frame clock would keep a
    // pointer to a destroyed panel.
    UiFrameClock::getInstance().addListener (this, refreshRateHz);
}

ArrangementPanel::~ArrangementPanel()
{
    UiFrameClock::getInstance().removeListener (this);
}

// Does not take ownership. A drag in progress is dropped, because its index belongs to the old
// project's sections. The scroll position starts over while the zoom is kept.
void ArrangementPanel::setProject (ZarpoProject* newProject)
{
    project = newProject;
    scrollOffset = 0.0f;
    resizing = false;
    resizeIndex = -1;
    if (project != nullptr)
        enableToggle.setToggleState (project->getSongArrangement().isSongMode(), juce::dontSendNotification);
    repaint();
}

void ArrangementPanel::refreshEnableState()
{
    // dontSendNotification keeps this from running onClick, which would write the state it has
    // just read back into the song.
    if (project != nullptr)
        enableToggle.setToggleState (project->getSongArrangement().isSongMode(), juce::dontSendNotification);
    repaint();
}

// The name comes from the number of sections, so three existing ones give "Section 4". It is not
// checked against names in use: after a removal a number can come up again. A sceneIndex of -1
// means no scene, which the panel shows as a dim block without a letter.
SongSection ArrangementPanel::makeNewSection (int existingSections)
{
    SongSection section;
    section.name = "Section " + juce::String (existingSections + 1);
    section.startBar = 0;
    section.lengthBars = 8;
    section.sceneIndex = -1;
    section.crossfadeBeats = 0.0;
    section.randomSeed = 0;
    section.energy = 0.5f;
    section.roleId = -1;
    return section;
}

// A section "Intro" with scene 1 reads "Intro [B]".
juce::String ArrangementPanel::getBlockText (const SongSection& section)
{
    if (section.sceneIndex < 0)
        return section.name;
    return section.name + " [" + sceneLetter (section.sceneIndex) + "]";
}

juce::Colour ArrangementPanel::getSceneColour (int sceneIndex)
{
    return sceneIndex < 0 ? LF::getDimTextColour() : LF::getCategoricalColour (sceneIndex);
}

//==============================================================================
template <typename Edit>
void ArrangementPanel::editSong (Edit&& edit)
{
    {
        // The clock reads the sections on every tick.
        const juce::ScopedLock clockLock (project->getClock().getLock());
        // Needs a project. The lock covers the edit alone and is released before commit, so the
        // edit should do no more than change the song.
        edit (project->getSongArrangement());
    }
    commit();
}

void ArrangementPanel::commit()
{
    project->updateArrangementTransport();
    repaint();
}

// Returns -1 when no section lies under x. Start bars are inclusive and end bars exclusive: with
// sections at bars 0 to 8 and 8 to 12, bar 8.0 belongs to the second.
int ArrangementPanel::getSectionAtX (float x) const
{
    if (project == nullptr)
        return -1;
    const float bar = xToBar (x - (float) mouseOrigin);
    const auto& sections = project->getSongArrangement().getSections();
    for (size_t i = 0; i < sections.size(); ++i)
        if (bar >= (float) sections[i].startBar && bar < (float) (sections[i].startBar + sections[i].lengthBars))
            return (int) i;
    return -1;
}

bool ArrangementPanel::isNearRightEdge (float x, int sectionIndex) const
{
    if (project == nullptr)
        return false;
    const auto* section = project->getSongArrangement().getSection (sectionIndex);
    if (section == nullptr)
        return false;
    // For a section at bar 4 with 8 bars, 20 pixels per bar and a scroll of 30, the edge lies 12 *
    // 20 - 30 = 210 pixels right of mouseOrigin.
    const float edge = (float) mouseOrigin + (float) (section->startBar + section->lengthBars) * pixelsPerBar - scrollOffset;
    // The tolerance reaches to both sides, but mouseDown passes the section under the pointer, so
    // a resize starts from inside the block.
    return std::abs (x - edge) < (float) edgeTolerance;
}

void ArrangementPanel::clampScrollOffset()
{
    if (project == nullptr)
    {
        scrollOffset = 0.0f;
        return;
    }
    const float totalBars = (float) project->getSongArrangement().getTotalBars();
    // Leaves two empty bars of room after the end. 40 bars at 20 pixels in a timeline of 600 allow
    // 800 - 600 + 40 = 240 pixels. A song that fits gives a negative value, which becomes 0 so
    // that the limits stay in order.
    const float maximum = juce::jmax (0.0f, totalBars * pixelsPerBar - (float) getTimelineWidth() + 2.0f * pixelsPerBar);
    scrollOffset = juce::jlimit (0.0f, maximum, scrollOffset);
}

// Playback alone decides this, whether song mode is on or not.
bool ArrangementPanel::isUiFrameAnimating() const { return project != nullptr && project->isPlaying(); }

// Scrolls in jumps instead of moving with the playhead. In a timeline 500 pixels wide nothing
// scrolls until the playhead passes 400; it is then put back at 150.
void ArrangementPanel::autoFollowPlayhead()
{
    if (project == nullptr || ! project->getSongArrangement().isSongMode() || ! project->isPlaying())
        return;
    auto& clock = project->getClock();
    // Beats become bars, then pixels: beat 34 in 4/4 is bar 8.5, at 20 pixels per bar position
    // 170. jmax guards the division against a bar of zero beats.
    const float playhead = (float) (clock.getCurrentBeat() / (double) juce::jmax (1, clock.getBeatsPerBar())) * pixelsPerBar;
    const float width = (float) getTimelineWidth();
    if (playhead - scrollOffset > 0.8f * width)
    {
        scrollOffset = playhead - 0.3f * width;
        clampScrollOffset();
    }
    else if (playhead - scrollOffset < 0.0f)
    {
        // The playhead is left of the view, for instance after a jump back: it is shown again a
        // tenth of the width from the left, unless the clamp holds the view at the start.
        scrollOffset = playhead - 0.1f * width;
        clampScrollOffset();
    }
    // Needed even when nothing scrolled, because the playhead itself has moved.
    repaint();
}

//==============================================================================
void ArrangementPanel::mouseDown (const juce::MouseEvent& event)
{
    if (project == nullptr || project->getSongArrangement().getNumSections() == 0)
        return;
    const int index = getSectionAtX (event.position.x);
    if (index < 0)
        return;
    if (event.mods.isRightButtonDown())
    {
        showSectionContextMenu (index, event.getScreenPosition());
        return;
    }
    if (isNearRightEdge (event.position.x, index))
    {
        resizing = true;
        resizeIndex = index;
        // The drag is measured from this position and the original length, so rounding to whole
        // bars does not add up from one move to the next.
        resizeStartX = event.x;
        resizeStartLength = project->getSongArrangement().getSection (index)->lengthBars;
    }
}

void ArrangementPanel::mouseDrag (const juce::MouseEvent& event)
{
    if (! resizing || project == nullptr)
        return;
    // The list can have become shorter since the button went down.
    if (project->getSongArrangement().getSection (resizeIndex) == nullptr)
        return;
    // Rounds to the nearest bar: 50 pixels at 20 per bar are 2.5 and count as 3. However far the
    // drag goes to the left, one bar remains.
    const auto barsMoved = (int) std::round ((double) (event.x - resizeStartX) / (double) pixelsPerBar);
    const int newLength = juce::jmax (1, resizeStartLength + barsMoved);
    {
        const juce::ScopedLock clockLock (project->getClock().getLock());
        auto& song = project->getSongArrangement();
        song.getSection (resizeIndex)->lengthBars = newLength;
        // Sections after the resized one get new start bars, so this belongs under the same lock
        // as the new length.
        song.rebuildStartBars();
    }
    repaint();
}

// The transport is updated here, once per drag. A click that started no resize leaves it alone.
void ArrangementPanel::mouseUp (const juce::MouseEvent&)
{
    if (! resizing)
        return;
    resizing = false;
    resizeIndex = -1;
    if (project != nullptr)
        project->updateArrangementTransport();
}

void ArrangementPanel::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (project == nullptr || project->getSongArrangement().getNumSections() == 0)
        return;
    const int index = getSectionAtX (event.position.x);
    if (index >= 0)
        showSectionEditor (index);
}

void ArrangementPanel::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (project == nullptr)
        return;
    if (event.mods.isCtrlDown())
    {
        const float oldZoom = pixelsPerBar;
        // Limited before it is used, so the scroll position below is worked out with the zoom that
        // really applies.
        const float newZoom = juce::jlimit (minZoom, maxZoom, (1.0f + 0.3f * wheel.deltaY) * oldZoom);
        const float m = event.position.x - (float) mouseOrigin;
        // Keeps the bar under the pointer in place. With zoom 20, scroll 60 and m 100 the pointer
        // is on bar 8; at zoom 26 the scroll becomes 26 * 160 / 20 - 100 = 108, and (108 + 100) /
        // 26 is 8 again. The clamp below can shift this near the ends.
        scrollOffset = newZoom * (scrollOffset + m) / oldZoom - m;
        pixelsPerBar = newZoom;
    }
    else
    {
        // A horizontal wheel or swipe scrolls too, but counts only when there is no vertical
        // movement.
        const float delta = wheel.deltaY != 0.0f ? wheel.deltaY : wheel.deltaX;
        scrollOffset -= delta * pixelsPerBar * 3.0f;
    }
    clampScrollOffset();
    repaint();
}

//==============================================================================
void ArrangementPanel::showSectionContextMenu (int sectionIndex, juce::Point<int> screenPosition)
{
    juce::PopupMenu menu;
    menu.addItem (addAfterItem, "Add Section After");
    menu.addItem (duplicateItem, "Duplicate");
    menu.addSeparator();
    menu.addItem (editItem, "Edit...");
    menu.addSeparator();
    menu.addItem (removeItem, "Remove");
    // The choice arrives in a callback, and the panel may be gone by then.
    juce::WeakReference<ArrangementPanel> safeThis (this);
    // The target area of one pixel makes the menu open at the pointer instead of beside the whole
    // panel.
    PopupMenuLauncher::show (menu,
                             juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (
                                 juce::Rectangle<int> (screenPosition.x, screenPosition.y, 1, 1)),
                             [safeThis, sectionIndex] (int result)
                             {
                                 if (safeThis != nullptr)
                                     safeThis->handleMenuResult (sectionIndex, result);
                             });
}

// Dismissing the menu gives 0, which falls to the default and changes nothing. The project is
// checked again because it may have been replaced while the menu was open.
void ArrangementPanel::handleMenuResult (int sectionIndex, int result)
{
    if (project == nullptr)
        return;
    switch (result)
    {
        case addAfterItem:
            editSong ([sectionIndex] (SongArrangement& song)
                      { song.insertSection (sectionIndex + 1, makeNewSection (song.getNumSections())); });
            break;
        case duplicateItem:
            editSong ([sectionIndex] (SongArrangement& song)
                      {
                          if (const auto* original = song.getSection (sectionIndex))
                          {
                              // Copied by value first: inserting may move the song's sections in
                              // memory and leave the pointer dangling.
                              auto copy = *original;
                              copy.name += " (copy)";
                              song.insertSection (sectionIndex + 1, copy);
                          }
                      });
            break;
        case editItem:
            showSectionEditor (sectionIndex);
            break;
        case removeItem:
            editSong ([sectionIndex] (SongArrangement& song) { song.removeSection (sectionIndex); });
            break;
        default:
            break;
    }
}

// Returns while the editor is still open; the changes are made in the callback when OK is pressed.
void ArrangementPanel::showSectionEditor (int sectionIndex)
{
    if (project == nullptr)
        return;
    const auto* section = project->getSongArrangement().getSection (sectionIndex);
    if (section == nullptr)
        return;

    auto* window = new juce::AlertWindow ("Edit Section", "Configure section properties:", juce::MessageBoxIconType::NoIcon, this);
    window->addTextEditor ("name", section->name, "Name");
    window->addTextEditor ("length", juce::String (section->lengthBars), "Length (bars)");
    // The callback reads this format back: "-" for no scene, otherwise one letter.
    window->addTextEditor ("scene", section->sceneIndex < 0 ? juce::String ("-") : sceneLetter (section->sceneIndex), "Scene (A-P or -)");
    window->addTextEditor ("crossfade", juce::String (section->crossfadeBeats, 1), "Crossfade (beats)");
    window->addButton ("OK", 1);
    window->addButton ("Cancel", 0);

    // The list may change while the editor is open: OK applies only to the section it opened on.
    const auto openedName = section->name;
    const int openedStartBar = section->startBar;
    juce::WeakReference<ArrangementPanel> safeThis (this);
    // The window is read in the callback, which JUCE runs before it deletes the window; the final
    // true asks for that deletion, so nothing else may delete it.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeThis, window, sectionIndex, openedName, openedStartBar] (int result)
    {
        if (result != 1 || safeThis == nullptr || safeThis->project == nullptr)
            return;
        auto* target = safeThis->project->getSongArrangement().getSection (sectionIndex);
        // Index, name and start bar together identify the section. If one was inserted before it
        // meanwhile, the index leads to another section or start bar and OK does nothing.
        if (target == nullptr || target->name != openedName || target->startBar != openedStartBar)
            return;

        const auto name = window->getTextEditorContents ("name");
        // Text that is not a number reads as 0 and, like a negative entry, becomes 1 bar.
        const int length = juce::jmax (1, window->getTextEditorContents ("length").getIntValue());
        // " c " becomes "C" and selects scene 2. Text that is neither "-", empty nor a single
        // letter from A to P, such as "Q" or "AB", leaves the scene as it was.
        const auto sceneText = window->getTextEditorContents ("scene").trim().toUpperCase();
        const double crossfade = juce::jmax (0.0, window->getTextEditorContents ("crossfade").getDoubleValue());
        safeThis->editSong ([&] (SongArrangement& song)
        {
            // Not null: the check above found this section, and nothing changes the list in
            // between.
            auto* s = song.getSection (sectionIndex);
            s->name = name;
            s->lengthBars = length;
            if (sceneText == "-" || sceneText.isEmpty())
                s->sceneIndex = -1;
            else if (sceneText.length() == 1 && sceneText[0] >= 'A' && sceneText[0] <= 'P')
                s->sceneIndex = (int) (sceneText[0] - 'A');
            s->crossfadeBeats = crossfade;
            // The new length moves the start bars of the sections that follow.
            song.rebuildStartBars();
        });
    }), true);
}

//==============================================================================
void ArrangementPanel::resized()
{
    // A panel less than 4 pixels high would give a negative height.
    const int buttonHeight = juce::jmax (0, getHeight() - 2 * buttonInset);
    enableToggle.setBounds (buttonInset, buttonInset, toggleWidth, buttonHeight);
    // The 26 pixels are the button's width of 24 plus the inset of 2, which leaves the same gap on
    // the right as the toggle has on the left.
    addButton.setBounds (getWidth() - 26, buttonInset, addButtonWidth, buttonHeight);
}

void ArrangementPanel::paint (juce::Graphics& g)
{
    g.fillAll (LF::getBackgroundColour().darker (0.1f));
    if (project == nullptr)
        return;
    const auto timeline = juce::Rectangle<float> ((float) drawnOrigin, 2.0f, (float) (getWidth() - drawnOrigin - rightMargin),
                                                  (float) (getHeight() - 4));
    // Also protects the automation overlay, which divides by this width.
    if (timeline.getWidth() < 1.0f)
        return;

    const auto& song = project->getSongArrangement();
    g.setFont (LF::getInterStatic (10.0f, LF::FontWeight::Regular));
    for (const auto& section : song.getSections())
    {
        const float left = (float) drawnOrigin + (float) section.startBar * pixelsPerBar - scrollOffset;
        const float right = left + (float) section.lengthBars * pixelsPerBar;
        if (right < timeline.getX() || left > timeline.getRight())
            continue;
        // A block that is partly scrolled out is cut to the visible strip, so its text starts at
        // the visible edge.
        const auto block = juce::Rectangle<float>::leftTopRightBottom (juce::jmax (left, timeline.getX()), timeline.getY(),
                                                                      juce::jmin (right, timeline.getRight()), timeline.getBottom());
        const auto colour = getSceneColour (section.sceneIndex);
        g.setColour (colour.withAlpha (0.4f));
        g.fillRoundedRectangle (block, 3.0f);
        g.setColour (colour.withAlpha (0.8f));
        g.drawRoundedRectangle (block, 3.0f, 1.0f);
        g.setColour (LF::getTextColour());
        g.drawText (getBlockText (section), block.reduced (3.0f, 0.0f), juce::Justification::centredLeft, true);
    }

    auto& clock = project->getClock();
    if (song.isSongMode() && project->isPlaying())
    {
        const double bars = clock.getCurrentBeat() / (double) juce::jmax (1, clock.getBeatsPerBar());
        // A playhead outside the view stays at the nearer edge instead of being drawn over the
        // buttons.
        const float x = juce::jlimit (timeline.getX(), timeline.getRight(),
                                      (float) drawnOrigin + (float) bars * pixelsPerBar - scrollOffset);
        g.setColour (LF::getPlayheadLine());
        g.fillRect (x - 1.0f, timeline.getY(), 2.0f, timeline.getHeight());
    }

    paintAutomationOverlay (g, timeline);

    // Drawn last, so blocks and curves alike look dimmed while song mode is off. The mouse
    // handlers do not test the mode, so sections can still be edited.
    if (! song.isSongMode() && song.getNumSections() > 0)
    {
        g.setColour (LF::getOverlayScrim());
        g.fillRect (timeline);
    }
}

// The strip's width stands for the whole song, or for 32 beats without song mode, whatever the
// scroll and zoom of the blocks are.
void ArrangementPanel::paintAutomationOverlay (juce::Graphics& g, juce::Rectangle<float> area) const
{
    const auto& song = project->getSongArrangement();
    double span = overlayBeatsWithoutSong;
    if (song.isSongMode())
    {
        span = song.getTotalBeats (project->getClock().getBeatsPerBar());
        // A song without beats has no time to map onto the strip.
        if (span <= 0.0)
            return;
    }

    // Values below 0 would fall under the strip, onto the transport row.
    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (area.getSmallestIntegerContainer());
    // Counts the curves really drawn, so sources that are skipped use up no colour.
    int drawn = 0;
    for (const auto& source : project->getModulationMatrix().getSourcesUnlocked())
    {
        auto* automation = dynamic_cast<AutomationSource*> (source.get());
        if (automation == nullptr || automation->getNumBreakpoints() == 0)
            continue;
        // Recording may add points on the clock thread meanwhile: draw from a locked copy.
        const auto points = automation->getBreakpointsCopy();
        // Tested again on the copy, because the points may have been removed after the count was
        // read.
        if (points.empty())
            continue;
        // Read once, so a change of mode during painting cannot mix two shapes in one curve.
        const int mode = automation->interpolation.load();
        juce::Path curve;
        bool first = true;
        for (float x = area.getX(); x <= area.getRight(); x += sampleStepPixels)
        {
            // With a width of 400 and a span of 32, a point 100 pixels in is beat 8. A value of 0
            // lies on the bottom edge and 1 on the top.
            const double beat = (double) ((x - area.getX()) / area.getWidth()) * span;
            const float y = area.getBottom() - automationcurve::valueAt (points, mode, beat) * area.getHeight();
            if (first)
                curve.startNewSubPath (x, y);
            else
                curve.lineTo (x, y);
            first = false;
        }
        g.setColour (LF::getCategoricalColour (drawn++).withAlpha (0.7f));
        g.strokePath (curve, juce::PathStrokeType (1.5f));
    }
}
} // namespace zarpo

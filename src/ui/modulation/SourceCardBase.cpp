/*
 * Gives source cards their shared frame and leaves the body to the derived class through
 * getBodyHeight() and layoutBody(). Controls act on the source by looking its id up in the matrix
 * each time, so a card can outlive its source without touching it. Button presses and menu choices
 * are passed on through optional callbacks, while renaming and recolouring change the source here
 * and then report through onSourceEdited. That callback may destroy the card, so it has to be the
 * last thing a handler does.
 */
#include "ui/modulation/SourceCardBase.h"

#include "modulation/ModulationMatrix.h"
#include "ui/common/PopupMenuLauncher.h"
#include "ui/glyphs/LiveScopeStrip.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/modulation/CardFrame.h"

namespace zarpo
{
namespace
{
void styleRouteButton (juce::TextButton& b)
{
    const auto grid = ZarpoLookAndFeel::getModMatrixGrid();
    b.setColour (juce::TextButton::buttonColourId, grid.withAlpha (0.4f));
    b.setColour (juce::TextButton::buttonOnColourId, grid.withAlpha (0.6f));
    b.setColour (juce::TextButton::textColourOffId, ZarpoLookAndFeel::getTextColour());
    b.setColour (juce::TextButton::textColourOnId, ZarpoLookAndFeel::getTextColour());
}

void styleIconButton (juce::TextButton& b, juce::juce_wchar icon)
{
    b.setButtonText (juce::String::charToString (icon));
    b.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    b.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
}
} // namespace

// The source pointer must be valid here, as its id, name, type and colour are read directly. Later
// access goes through the copied id.
SourceCardBase::SourceCardBase (ModSource* sourceToShow, ModulationMatrix* owningMatrix)
    : source (sourceToShow), matrix (owningMatrix), sourceId (sourceToShow->id), stripeColour (sourceToShow->getColour())
{
    addAndMakeVisible (typeIcon);
    typeIcon.type = source->type;
    typeIcon.colour = source->getColour();

    nameLabel.setText (source->name, juce::dontSendNotification);
    // A double click opens the editor, a single click does not, and losing focus keeps the typed
    // text.
    nameLabel.setEditable (false, true, false);
    nameLabel.setInterceptsMouseClicks (true, true);
    nameLabel.addListener (this);
    addAndMakeVisible (nameLabel);

    addRouteButton.setTooltip ("Pick a parameter to modulate");
    styleRouteButton (addRouteButton);
    addRouteButton.onClick = [this]
    {
        if (onAddRouteRequested)
            onAddRouteRequested();
    };
    addAndMakeVisible (addRouteButton);

    styleRouteButton (routeCountButton);
    routeCountButton.onClick = [this]
    {
        if (onShowRoutesRequested)
            onShowRoutesRequested();
    };
    // Added hidden; refreshFromSource() shows it once the source has a route.
    addChildComponent (routeCountButton);

    styleIconButton (overflowButton, 0xe5d4);
    overflowButton.onClick = [this] { showOverflowMenu(); };
    addAndMakeVisible (overflowButton);

    styleIconButton (removeButton, 0xe5cd);
    removeButton.onClick = [this]
    {
        if (onRemoveRequested)
            onRemoveRequested();
    };
    addAndMakeVisible (removeButton);

    // The strip samples on the frame clock; it finds the source by id each time, so a source
    // removed from outside reads as 0 until the panel rebuilds.
    scope = std::make_unique<LiveScopeStrip> ([m = matrix, id = sourceId]
    {
        auto* s = m->getSource (id);
        return s != nullptr ? s->getValue() : 0.0f;
    }, source->getColour());
    addAndMakeVisible (*scope);

    // Needs the scope to exist, as the refresh dereferences it. The derived part is not built yet,
    // so showsScope() gives the base answer here; resized() asks again later.
    SourceCardBase::refreshFromSource();
}

SourceCardBase::~SourceCardBase()
{
    nameLabel.removeListener (this);
    scope.reset();
}

ModSource* SourceCardBase::findSource() const { return matrix->getSource (sourceId); }

// A body of 80 asks for 150 px, or 122 without a scope.
int SourceCardBase::getDesiredHeight() const { return getBodyHeight() + (showsScope() ? 70 : 42); }

int SourceCardBase::getRouteCount() const { return (int) matrix->getRoutesForSource (sourceId).size(); }

void SourceCardBase::setDimmed (bool shouldBeDimmed)
{
    if (dimmed == shouldBeDimmed)
        return;
    dimmed = shouldBeDimmed;
    repaint();
}

void SourceCardBase::refreshFromSource()
{
    auto* s = findSource();
    if (s == nullptr)
        return; // keeps its last look until the panel rebuilds
    stripeColour = s->getColour();
    typeIcon.type = s->type;
    typeIcon.colour = stripeColour;
    typeIcon.repaint();
    // Compared first because setText() closes an open label editor, so a refresh with an unchanged
    // name would throw away what the user is typing.
    if (nameLabel.getText() != s->name)
        nameLabel.setText (s->name, juce::dontSendNotification);

    const int routes = getRouteCount();
    // Read before the visibility changes below, so that the header is laid out again only when the
    // count button appears or disappears. A change from 2 to 3 routes alters the text alone.
    const bool wasVisible = routeCountButton.isVisible();
    if (routes > 0)
        routeCountButton.setButtonText (juce::String::charToString (0x2192) + " " + juce::String (routes));
    routeCountButton.setVisible (routes > 0);
    if (wasVisible != routeCountButton.isVisible())
        layoutHeader(); // the name label takes or gives back the count's room

    scope->setColour (stripeColour);
    scope->setVisible (showsScope());
    repaint();
}

// Item ids 1 to 3 are matched in the callback; a dismissed menu returns 0 and falls through. "Show
// routes" is greyed out while the source has none.
void SourceCardBase::showOverflowMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "Show routes", getRouteCount() > 0);
    menu.addSeparator();
    menu.addItem (2, "Cycle color");
    menu.addSeparator();
    menu.addItem (3, "Remove");
    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withTargetComponent (&overflowButton),
                             [safe = juce::Component::SafePointer<SourceCardBase> (this)] (int result)
    {
        // Null if the card was deleted while the menu was open.
        auto* card = safe.getComponent();
        if (card == nullptr)
            return;
        if (result == 1)
        {
            if (card->onShowRoutesRequested)
                card->onShowRoutesRequested();
        }
        else if (result == 2)
        {
            auto* s = card->findSource();
            if (s == nullptr)
                return;
            // Steps through 12 palette entries and wraps: 11 is followed by 0.
            s->colourPaletteIndex = (s->colourPaletteIndex + 1) % 12;
            // Refreshed before the callback, since the card may no longer exist after it.
            card->refreshFromSource();
            if (card->onSourceEdited)
                card->onSourceEdited(); // may destroy the card
        }
        else if (result == 3)
        {
            if (card->onRemoveRequested)
                card->onRemoveRequested();
        }
    });
}

// Runs when the user edits the name, not on the silent setText() calls in this class. Surrounding
// spaces are dropped, so " Bass " is stored as "Bass"; a name of nothing but spaces is refused and
// the old one put back.
void SourceCardBase::labelTextChanged (juce::Label* label)
{
    if (label != &nameLabel)
        return;
    auto* s = findSource();
    if (s == nullptr)
        return;
    const auto text = nameLabel.getText().trim();
    if (text.isEmpty())
    {
        nameLabel.setText (s->name, juce::dontSendNotification);
        return;
    }
    s->name = text;
    if (onSourceEdited)
        onSourceEdited(); // may destroy the card
}

void SourceCardBase::mouseEnter (const juce::MouseEvent&)
{
    // The card may get another enter while still hovered; only the first is reported.
    if (hovered)
        return;
    hovered = true;
    if (onHoverChanged)
        onHoverChanged (true);
    repaint();
}

void SourceCardBase::mouseExit (const juce::MouseEvent& e)
{
    // Hover ends only when cardframe judges that the pointer has left the card as a whole.
    if (! cardframe::leftCard (e, *this))
        return;
    hovered = false;
    if (onHoverChanged)
        onHoverChanged (false);
    repaint();
}

void SourceCardBase::paint (juce::Graphics& g)
{
    cardframe::paint (g, *this, stripeColour, dimmed, hovered);
}

// Cuts fixed widths from both ends and gives the name what remains. A header 300 px wide leaves
// the name 142, or 94 when the count button takes its 44 px and a 4 px gap. The count's visibility
// must therefore be settled before the call.
juce::Rectangle<int> SourceCardBase::layoutHeader()
{
    auto inner = cardframe::innerArea (getWidth(), getHeight());
    auto header = inner.removeFromTop (juce::jmin (inner.getHeight(), headerHeight));

    typeIcon.setBounds (header.removeFromLeft (juce::jmin (header.getWidth(), 24)));
    header.removeFromLeft (4);
    removeButton.setBounds (header.removeFromRight (22));
    header.removeFromRight (2);
    overflowButton.setBounds (header.removeFromRight (22));
    header.removeFromRight (2);
    if (routeCountButton.isVisible())
    {
        const auto slot = header.removeFromRight (44);
        routeCountButton.setBounds (slot.getX(), 9, slot.getWidth(), juce::jmax (0, header.getHeight() - 6));
        header.removeFromRight (4);
    }
    addRouteButton.setBounds (header.removeFromRight (76));
    header.removeFromRight (6);
    nameLabel.setBounds (header);
    return inner;
}

// The scope is taken from the bottom before the body is laid out, so the derived class gets only
// free space: 111 px below the header become 28 for the scope, 3 for the gap and 80 for the body.
void SourceCardBase::resized()
{
    auto inner = layoutHeader();
    // A card without a scope hides the strip and keeps the whole body for its controls.
    scope->setVisible (showsScope());
    if (showsScope())
    {
        // Limited to the height left, so a card that is too low squeezes the strip instead of
        // pushing it over the header.
        scope->setBounds (inner.removeFromBottom (juce::jmin (inner.getHeight(), scopeHeight)));
        inner.removeFromBottom (scopeGap);
    }
    layoutBody (inner);
}
} // namespace zarpo

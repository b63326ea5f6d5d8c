/*
 * Shows one route of the matrix and writes edits back to it by route id. The arc, curve glyph,
 * bypass button and context menu each call a matrix setter and then edited(), which tells the
 * owner through onRouteEdited. No route data is trusted to stay put: refreshFromRoute() looks the
 * route up again and copies it into the controls. Removal is only requested through
 * onRemoveRequested, since the owner holds the pill. Hover and dimming are local state that
 * affects nothing but painting and the hover callback.
 */
#include "ui/modulation/RoutePillCard.h"

#include "modulation/ModulationMatrix.h"
#include "ui/common/PopupMenuLauncher.h"
#include "ui/lookandfeel/ZarpoLookAndFeel.h"
#include "ui/modulation/CardFrame.h"

#include <cmath>

namespace zarpo
{
namespace
{
constexpr juce::juce_wchar activeIcon = 0xe037, bypassedIcon = 0xe047, removeIcon = 0xe5cd;
// Parallel to rateNames: the menu uses one index for both, so entries must be added or moved in
// pairs.
constexpr float rateMultipliers[] { 0.25f, 0.5f, 1.0f, 2.0f, 4.0f };
constexpr const char* rateNames[] { "x 0.25", "x 0.5", "x 1", "x 2", "x 4" };
// The rate items take ids 10 to 14, clear of 2 and 3. Id 0 must stay unused, because a popup menu
// returns it when dismissed without a choice.
constexpr int firstRateItem = 10, bypassItem = 2, removeItem = 3;

// The names ignore the mouse so that a right click on them lands on the pill itself and opens its
// menu.
void setupNameLabel (juce::Label& label)
{
    label.setInterceptsMouseClicks (false, false);
    label.setFont (ZarpoLookAndFeel::getInterStatic (12.0f, ZarpoLookAndFeel::FontWeight::Medium));
}
} // namespace

// Wires the children first and fills them last, with a refresh that reads the matrix. The
// callbacks capture this, which holds because the children are members and die with the pill.
RoutePillCard::RoutePillCard (const juce::Uuid& id, ModulationMatrix* owningMatrix) : routeId (id), matrix (owningMatrix)
{
    addAndMakeVisible (typeIcon);
    setupNameLabel (sourceLabel);
    addAndMakeVisible (sourceLabel);
    arrowLabel.setText (juce::String::charToString (0x2192), juce::dontSendNotification);
    arrowLabel.setInterceptsMouseClicks (false, false);
    arrowLabel.setJustificationType (juce::Justification::centred);
    arrowLabel.setBorderSize ({}); // 12 px leave no room for the label's usual insets
    arrowLabel.setFont (ZarpoLookAndFeel::getInterStatic (12.0f, ZarpoLookAndFeel::FontWeight::Medium));
    arrowLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
    addAndMakeVisible (arrowLabel);
    setupNameLabel (targetLabel);
    addAndMakeVisible (targetLabel);

    addAndMakeVisible (depthArc);
    depthArc.onDepthChange = [this] (float depth)
    {
        matrix->setRouteDepth (routeId, depth);
        edited();
    };
    depthArc.onBipolarChange = [this] (bool bipolar)
    {
        matrix->setRouteBipolar (routeId, bipolar);
        edited();
    };
    addAndMakeVisible (curveGlyph);
    curveGlyph.onChange = [this] (CurveType curve)
    {
        matrix->setRouteCurveType (routeId, curve);
        edited();
    };

    // The button flips its own state before onClick runs, so the handler below reads the new
    // state, not the old one.
    bypassButton.setClickingTogglesState (true);
    bypassButton.setButtonText (juce::String::charToString (activeIcon));
    bypassButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    bypassButton.setColour (juce::TextButton::buttonOnColourId, ZarpoLookAndFeel::getModMatrixGrid().withAlpha (0.5f));
    bypassButton.setTooltip ("Bypass  -  click to mute this route");
    bypassButton.onClick = [this] { setBypassed (bypassButton.getToggleState()); };
    addAndMakeVisible (bypassButton);

    removeButton.setButtonText (juce::String::charToString (removeIcon));
    removeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    removeButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    removeButton.setTooltip ("Remove this route");
    removeButton.onClick = [this]
    {
        if (onRemoveRequested)
            onRemoveRequested(); // the panel destroys this pill
    };
    addAndMakeVisible (removeButton);

    refreshFromRoute();
}

void RoutePillCard::edited()
{
    if (onRouteEdited)
        onRouteEdited();
}

// Serves both the button and the menu. The menu has not touched the button, so the refresh is what
// brings its toggle state and icon in line with the route.
void RoutePillCard::setBypassed (bool shouldBeBypassed)
{
    matrix->setRouteBypassed (routeId, shouldBeBypassed);
    refreshFromRoute();
    edited();
}

void RoutePillCard::refreshFromRoute()
{
    const auto* route = matrix->getRoute (routeId);
    if (route == nullptr)
        return;

    // A route can name a source the matrix no longer has. It then reads "(missing)", and the dim
    // accent also reaches the stripe, arc and curve glyph.
    if (auto* source = matrix->getSource (route->sourceId))
    {
        accentColour = source->getColour();
        typeIcon.type = source->type;
        typeIcon.colour = accentColour;
        typeIcon.repaint();
        sourceLabel.setText (source->name, juce::dontSendNotification);
    }
    else
    {
        accentColour = ZarpoLookAndFeel::getDimTextColour();
        sourceLabel.setText ("(missing)", juce::dontSendNotification);
    }

    // Without a target object the raw target id is shown, so the route can still be told apart.
    if (auto* target = matrix->getTarget (route->targetId))
        targetLabel.setText (target->getDisplayName(), juce::dontSendNotification);
    else
        targetLabel.setText (route->targetId, juce::dontSendNotification);

    depthArc.setColour (accentColour);
    // Set silently: a notification would send the value just read back to the matrix as if the
    // user had edited it.
    depthArc.setDepth (route->depth, juce::dontSendNotification);
    depthArc.setBipolar (route->bipolar);
    curveGlyph.setColour (accentColour);
    curveGlyph.setCurveType (route->curveType, juce::dontSendNotification);

    // Must come before applyThemeColours(), which picks the name colour from this toggle state. It
    // is silent so that it cannot run onClick, which would call setBypassed() and refresh again.
    bypassButton.setToggleState (route->bypassed, juce::dontSendNotification);
    bypassButton.setButtonText (juce::String::charToString (route->bypassed ? bypassedIcon : activeIcon));
    applyThemeColours();
    repaint();
}

// Takes the bypass state from the button, not from the route, so it also works when the route is
// gone.
void RoutePillCard::applyThemeColours()
{
    const auto nameColour = bypassButton.getToggleState() ? ZarpoLookAndFeel::getDimTextColour() : ZarpoLookAndFeel::getTextColour();
    sourceLabel.setColour (juce::Label::textColourId, nameColour);
    targetLabel.setColour (juce::Label::textColourId, nameColour);
    arrowLabel.setColour (juce::Label::textColourId, ZarpoLookAndFeel::getDimTextColour());
    const auto bypassFace = ZarpoLookAndFeel::getModMatrixGrid().withAlpha (0.5f);
    bypassButton.setColour (juce::TextButton::buttonOnColourId, bypassFace);
    bypassButton.setColour (juce::TextButton::textColourOffId, ZarpoLookAndFeel::getTextColour());
    // The bypass face is half transparent, so the text is matched to what is really seen: the face
    // blended over the surface colour.
    bypassButton.setColour (juce::TextButton::textColourOnId,
                            ZarpoLookAndFeel::readableOn (ZarpoLookAndFeel::getTextColour(),
                                                          ZarpoLookAndFeel::getSurfaceColour().overlaidWith (bypassFace)));
}

void RoutePillCard::lookAndFeelChanged()
{
    // The names, the arrow, the bypass face (and a missing source's stripe) take the new theme's colours.
    refreshFromRoute();
    // Repeated because refreshFromRoute() returns early for a route that is gone, and the labels
    // would then keep the old theme's colours.
    applyThemeColours();
    repaint();
}

void RoutePillCard::setDimmed (bool shouldBeDimmed)
{
    if (dimmed == shouldBeDimmed)
        return;
    dimmed = shouldBeDimmed;
    repaint();
}

// Builds the menu from the route as it is now and does nothing if it is gone. The choice is
// handled in a callback, so nothing there may rely on the route pointer read here.
void RoutePillCard::showRouteContextMenu()
{
    const auto* route = matrix->getRoute (routeId);
    if (route == nullptr)
        return;
    juce::PopupMenu rates;
    // Ticks a rate within 0.001 of the stored multiplier, which avoids an exact float comparison:
    // 2.0005 ticks "x 2", while 3 ticks nothing.
    for (int i = 0; i < 5; ++i)
        rates.addItem (firstRateItem + i, rateNames[i], true, std::abs (route->rateMultiplier - rateMultipliers[i]) <= 0.001f);
    juce::PopupMenu menu;
    menu.addSubMenu ("Rate multiplier", rates);
    menu.addSeparator();
    menu.addItem (bypassItem, "Bypass", true, route->bypassed);
    menu.addItem (removeItem, "Remove");
    PopupMenuLauncher::show (menu, juce::PopupMenu::Options().withTargetComponent (this),
                             [safe = juce::Component::SafePointer<RoutePillCard> (this)] (int result)
    {
        // The pill may be deleted while its menu is open; the safe pointer then gives null and the
        // choice is dropped.
        auto* pill = safe.getComponent();
        if (pill == nullptr || result == 0)
            return;
        if (result >= firstRateItem && result < firstRateItem + 5)
        {
            // Turns the id back into an index: item 13 gives 13 - 10 = 3, a multiplier of 2.
            pill->matrix->setRouteRateMultiplier (pill->routeId, rateMultipliers[result - firstRateItem]);
            pill->edited();
        }
        else if (result == bypassItem)
        {
            // Read again, since the bypass state may have changed while the menu was open.
            const auto* r = pill->matrix->getRoute (pill->routeId);
            pill->setBypassed (r == nullptr || ! r->bypassed);
        }
        else if (result == removeItem && pill->onRemoveRequested)
        {
            pill->onRemoveRequested();
        }
    });
}

void RoutePillCard::mouseEnter (const juce::MouseEvent&)
{
    // Repeated enters are ignored, so onHoverChanged reports changes only.
    if (hovered)
        return;
    hovered = true;
    if (onHoverChanged)
        onHoverChanged (true);
    repaint();
}

void RoutePillCard::mouseExit (const juce::MouseEvent& e)
{
    // An exit that cardframe does not count as leaving the card keeps the hover state and tells no
    // one.
    if (! cardframe::leftCard (e, *this))
        return;
    hovered = false;
    if (onHoverChanged)
        onHoverChanged (false);
    repaint();
}

void RoutePillCard::mouseDown (const juce::MouseEvent& e)
{
    // The arc, glyph and buttons take their own presses; the labels and icon let them through.
    if (e.eventComponent == this && e.mods.isPopupMenu())
        showRouteContextMenu();
}

void RoutePillCard::paint (juce::Graphics& g)
{
    cardframe::paint (g, *this, accentColour, dimmed, hovered);
}

// Cuts the fixed-width controls from the right, then the icon from the left, and shares the rest
// between the names. An inner width of 300 loses 122 px to the right side and 22 to the icon; of
// the 156 left, the source gets 156 / 2 - 12 = 66, the arrow 12 and the target 78.
void RoutePillCard::resized()
{
    auto inner = cardframe::innerArea (getWidth(), getHeight());
    removeButton.setBounds (inner.removeFromRight (22));
    inner.removeFromRight (4);
    bypassButton.setBounds (inner.removeFromRight (22));
    inner.removeFromRight (4);
    const auto glyph = inner.removeFromRight (26);
    curveGlyph.setBounds (glyph.getX(), 8, glyph.getWidth(), juce::jmax (0, inner.getHeight() - 4));
    inner.removeFromRight (4);
    depthArc.setBounds (inner.removeFromRight (32));
    inner.removeFromRight (8);

    // Centres an icon 18 px high: an inner height of 30 gives 6 px above and below. Below 18 the
    // inset stays 0 and the icon shrinks with the pill.
    const int inset = juce::jmax (0, (inner.getHeight() - 18) / 2);
    typeIcon.setBounds (inner.removeFromLeft (18).withTrimmedTop (inset).withTrimmedBottom (inset));
    inner.removeFromLeft (4);
    // The limit matters when under 24 px remain: 20 / 2 - 12 would be a negative width.
    sourceLabel.setBounds (inner.removeFromLeft (juce::jmax (0, inner.getWidth() / 2 - 12)));
    arrowLabel.setBounds (inner.removeFromLeft (12));
    targetLabel.setBounds (inner);
}
} // namespace zarpo

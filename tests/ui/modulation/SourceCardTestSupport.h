#pragma once

#include "ui/modulation/SourceCardBase.h"
#include "ui/modulation/SourcePanelDeps.h"
#include "ui/support/SyntheticInput.h"

#include <initializer_list>
#include <utility>

namespace zarpo::testing
{
/** Sizes a card as the panel does: 300 px wide, its desired height. */
template <typename Card>
Card& layOutCard (Card& card, int width = 300)
{
    card.setSize (width, card.getDesiredHeight());
    return card;
}

/** (node id text, node name) pairs as the panel's providers answer them. */
inline SourcePanelDeps::NodeList nodeList (std::initializer_list<std::pair<const char*, const char*>> nodes)
{
    SourcePanelDeps::NodeList list;
    for (const auto& [id, name] : nodes)
        list.add ({ id, name });
    return list;
}

/** A click in the middle of a tile, as a user makes it. */
inline void clickTile (juce::Component& tile)
{
    SyntheticMouse (tile).click (tile.getLocalBounds().getCentre().toFloat());
}

/** A choice in a combo box as the user makes it (the box reports it at once). */
inline void choose (juce::ComboBox& box, int itemId) { box.setSelectedId (itemId, juce::sendNotificationSync); }

/** A knob or slider turned by the user. */
inline void turn (juce::Slider& slider, double value) { slider.setValue (value, juce::sendNotificationSync); }
} // namespace zarpo::testing

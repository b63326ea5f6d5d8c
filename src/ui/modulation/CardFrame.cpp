/*
 * Draws the shared look of cards and works out where their content may go. The painting also
 * pushes the dimming onto the children, and the exit test lets a card keep its hover state while
 * the pointer is over a child.
 */
#include "ui/modulation/CardFrame.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

namespace zarpo::cardframe
{
juce::Rectangle<int> innerArea (int width, int height) noexcept
{
    // At 200 x 50 the stripe is 4, giving x 10, width 184 and height 38, so 6 px stay free on the
    // right.
    const int stripe = juce::jmin (width, 4);
    return { stripe + 6, 6, juce::jmax (0, width - stripe - 12), juce::jmax (0, height - 12) };
}

void paint (juce::Graphics& g, juce::Component& card, juce::Colour stripe, bool dimmed, bool hovered)
{
    const float alpha = dimmed ? dimmedAlpha : 1.0f;
    const auto body = card.getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (ZarpoLookAndFeel::getSurfaceColour().withMultipliedAlpha (alpha));
    g.fillRoundedRectangle (body, 4.0f);

    juce::Path stripePath;
    // The four flags round only the left corners, so the stripe follows the card's outline and
    // ends straight inside it.
    stripePath.addRoundedRectangle (body.getX(), body.getY(), juce::jmin (body.getWidth(), 4.0f), body.getHeight(), 4.0f, 4.0f,
                                    true, false, true, false);
    g.setColour (stripe.withMultipliedAlpha (alpha));
    g.fillPath (stripePath);

    g.setColour (ZarpoLookAndFeel::getModMatrixGrid().withAlpha (hovered ? 0.6f : 0.3f));
    g.drawRoundedRectangle (card.getLocalBounds().toFloat().reduced (0.5f), 4.0f, 1.0f);

    // Children paint themselves, so the alpha multiplied into the colours above does not reach
    // them.
    for (auto* child : card.getChildren())
        if (child->getAlpha() != alpha)
            child->setAlpha (alpha);
}

bool leftCard (const juce::MouseEvent& e, const juce::Component& card)
{
    // Moving onto a child also sends the card an exit, but with a position still inside its
    // bounds.
    return e.eventComponent == &card && ! card.getLocalBounds().contains (e.getPosition());
}
} // namespace zarpo::cardframe

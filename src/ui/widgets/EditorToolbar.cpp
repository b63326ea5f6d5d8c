/*
 * Keeps buttons and separators in one ordered list and lays them out from left to right at the
 * toolbar's full height. Layout, painting and the ideal width all walk that list and take button
 * widths from the same measuring function. The steps in x must stay equal in layout and painting,
 * or the separator lines drift away from the gaps left for them.
 */
#include "ui/widgets/EditorToolbar.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <cmath>

namespace zarpo
{
juce::TextButton* EditorToolbar::addButton (const juce::String& text, const juce::String& tooltip, std::function<void()> action, int width)
{
    auto button = std::make_unique<juce::TextButton> (text);
    button->setButtonText (text);
    button->setTooltip (tooltip);
    button->setTitle (text);
    button->onClick = std::move (action);
    addAndMakeVisible (*button);
    // Taken before the move below empties the unique_ptr; the returned pointer does not own the
    // button.
    auto* raw = button.get();
    items.push_back ({ std::move (button), width });
    resized();
    return raw;
}

juce::TextButton* EditorToolbar::addRandomize (std::function<void()> action, const juce::String& tooltip)
{
    return addButton ("!!!", tooltip, std::move (action));
}

juce::TextButton* EditorToolbar::addPresets (std::function<void()> action, const juce::String& tooltip)
{
    return addButton ("Presets", tooltip, std::move (action));
}

// Adds no layout pass of its own: a separator shifts only buttons after it, and adding one of
// those lays out the row.
void EditorToolbar::addSeparator() { items.push_back ({ nullptr, 0 }); }

int EditorToolbar::widthFor (const Item& item)
{
    if (item.button == nullptr)
        return 13;
    if (item.fixedWidth > 0)
        return item.fixedWidth;
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (ZarpoLookAndFeel::getInterStatic (12.0f, ZarpoLookAndFeel::FontWeight::Medium), item.button->getButtonText(), 0.0f, 0.0f);
    const auto textWidth = (int) std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth());
    // Text 30.2 px wide is rounded up to 31 and gives a 47 px button.
    return juce::jmax (28, textWidth + 16);
}

int EditorToolbar::getIdealWidth() const
{
    int width = 0;
    // Two 28 px buttons around a separator need 28 + 13 + (4 + 28) = 73, which is where the layout
    // ends the second button.
    for (size_t i = 0; i < items.size(); ++i)
        width += widthFor (items[i]) + (i > 0 && items[i].button != nullptr ? 4 : 0);
    return width;
}

void EditorToolbar::resized()
{
    const auto b = getLocalBounds();
    int x = b.getX();
    for (const auto& item : items)
    {
        if (item.button == nullptr)
        {
            x += 13;
            continue;
        }
        const int width = widthFor (item);
        item.button->setBounds (x, b.getY(), width, b.getHeight());
        x += width + 4;
    }
}

void EditorToolbar::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds();
    g.setColour (ZarpoLookAndFeel::getDividerColour());
    int x = b.getX();
    for (const auto& item : items)
    {
        if (item.button == nullptr)
        {
            // Integer division puts the line at pixel 6 of the 13, with six free on each side.
            g.fillRect (x + 13 / 2, b.getY() + 2, 1, juce::jmax (0, b.getHeight() - 4));
            x += 13;
            continue;
        }
        x += widthFor (item) + 4;
    }
}
} // namespace zarpo

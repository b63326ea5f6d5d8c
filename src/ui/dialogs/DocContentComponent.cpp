/*
 * Turns a chapter's text into a vertical stack of text and picture blocks and draws it.
 * setChapterText() parses and ends in layoutBlocks(), which gives each block its place, builds the
 * wrapped text and sets the component's height. paint() only reads those results, so after a
 * change of width the owner must call layoutBlocks() again.
 */
#include "ui/dialogs/DocContentComponent.h"

#include "ui/lookandfeel/ZarpoLookAndFeel.h"

#include <ZarpoBinaryData.h>

#include <cmath>

namespace zarpo
{
DocContentComponent::DocContentComponent (ImageLookup lookupToUse)
    : lookup (lookupToUse ? std::move (lookupToUse) : ImageLookup (&DocContentComponent::findEmbeddedImage))
{
}

juce::Image DocContentComponent::findEmbeddedImage (const juce::String& resourceName)
{
    int size = 0;
    if (const auto* data = ZarpoBinaryData::getNamedResource (resourceName.toRawUTF8(), size); data != nullptr && size > 0)
        return juce::ImageCache::getFromMemory (data, size);
    return {};
}

void DocContentComponent::setChapterText (const juce::String& chapterText)
{
    blocks.clear();
    auto addText = [this] (const juce::String& text)
    {
        // Blank stretches make no block, so two adjacent markers put their pictures directly one
        // after the other.
        if (const auto trimmed = text.trim(); trimmed.isNotEmpty())
        {
            ContentBlock block;
            block.text = trimmed;
            blocks.push_back (std::move (block));
        }
    };

    int position = 0;
    for (;;)
    {
        const auto marker = chapterText.indexOf (position, "[IMG:");
        if (marker < 0)
        {
            addText (chapterText.substring (position));
            break;
        }
        addText (chapterText.substring (position, marker));
        const auto close = chapterText.indexOf (marker + 5, "]");
        if (close < 0)
            break; // an unterminated marker ends the chapter
        // In "a[IMG:Pattern.png]b" the marker is at 1 and the bracket at 17, which gives
        // "Pattern_png"; the search goes on at 18. Dots are replaced because embedded resources go
        // by identifier-like names.
        const auto name = chapterText.substring (marker + 5, close).replaceCharacter ('.', '_');
        // A picture that is not found vanishes with its marker, and the text on either side stays
        // in separate blocks.
        if (auto image = lookup (name); image.isValid())
        {
            ContentBlock block;
            block.isImage = true;
            block.image = image;
            blocks.push_back (std::move (block));
        }
        position = close + 1;
    }
    layoutBlocks();
}

float DocContentComponent::getTextWidth() const noexcept
{
    // Before the component has a width this gives 700 - 32 = 668.
    return (float) (getWidth() > 0 ? getWidth() : widthWithoutSize) - 2.0f * margin;
}

float DocContentComponent::getDrawnWidth (const ContentBlock& block) const noexcept
{
    return block.isImage ? juce::jmin ((float) block.image.getWidth(), getTextWidth()) : getTextWidth();
}

void DocContentComponent::layoutBlocks()
{
    if (getWidth() <= 0)
        setSize (widthWithoutSize, getHeight());
    const auto textWidth = getTextWidth();
    const auto font = ZarpoLookAndFeel::getInterStatic (fontHeight);
    const auto colour = ZarpoLookAndFeel::getTextColour();

    float y = margin;
    for (auto& block : blocks)
    {
        block.y = y;
        if (block.isImage)
        {
            const auto width = getDrawnWidth (block);
            // Keeps the picture's proportions: 1336 by 400 at a text width of 668 becomes 200
            // high. Only valid images become blocks.
            block.height = width * (float) block.image.getHeight() / (float) block.image.getWidth();
            y += block.height + imageGap;
        }
        else
        {
            juce::AttributedString text;
            text.setWordWrap (juce::AttributedString::byWord);
            text.append (block.text, font, colour);
            block.layout = std::make_unique<juce::TextLayout>();
            block.layout->createLayout (text, textWidth);
            block.height = block.layout->getHeight();
            y += block.height + textGap;
        }
    }
    // y already includes the last block's gap, so a lone picture 200 high gives 16 + 200 + 16 + 16
    // = 248.
    setSize (getWidth(), (int) std::lround (y + margin));
}

void DocContentComponent::paint (juce::Graphics& g)
{
    g.fillAll (ZarpoLookAndFeel::getBackgroundColour());
    for (const auto& block : blocks)
    {
        if (block.isImage)
            g.drawImage (block.image, { margin, block.y, getDrawnWidth (block), block.height }, juce::RectanglePlacement::stretchToFit);
        else if (block.layout != nullptr)
            block.layout->draw (g, { margin, block.y, (float) getWidth() - 2.0f * margin, block.height });
    }
}
} // namespace zarpo

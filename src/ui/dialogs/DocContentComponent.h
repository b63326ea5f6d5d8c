#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace zarpo
{
/** One chapter of the manual: paragraphs and pictures stacked at the viewer's width. [msg] */
class DocContentComponent : public juce::Component
{
public:
    struct ContentBlock
    {
        bool isImage = false;
        juce::Image image;
        float y = 0.0f;
        float height = 0.0f;
        juce::String text;
        std::unique_ptr<juce::TextLayout> layout;
    };

    /** The picture of an image marker by its resource name ("Pattern_png"); invalid when none. */
    using ImageLookup = std::function<juce::Image (const juce::String& resourceName)>;

    static constexpr float margin = 16.0f, imageGap = 16.0f, textGap = 12.0f, fontHeight = 13.0f;
    static constexpr int widthWithoutSize = 700;

    /** Without a lookup the pictures come from the embedded manual images. */
    explicit DocContentComponent (ImageLookup lookup = {});

    /** Cuts the chapter into blocks at its "[IMG:name]" markers and lays them out. */
    void setChapterText (const juce::String& chapterText);
    /** Wraps the text and places the blocks at the current width, then sets the height. */
    void layoutBlocks();

    const std::vector<ContentBlock>& getBlocks() const noexcept { return blocks; }
    /** The width the text wraps at and that pictures are never wider than. */
    float getTextWidth() const noexcept;
    /** A picture's drawn width: its own, or the text width when it is wider. */
    float getDrawnWidth (const ContentBlock& block) const noexcept;

    /** The embedded manual picture of that resource name, invalid when missing or undecodable. */
    static juce::Image findEmbeddedImage (const juce::String& resourceName);

    void paint (juce::Graphics&) override;

private:
    ImageLookup lookup;
    std::vector<ContentBlock> blocks;

    JUCE_DECLARE_NON_COPYABLE (DocContentComponent)
};
} // namespace zarpo

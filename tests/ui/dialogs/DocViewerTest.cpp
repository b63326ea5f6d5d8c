/*
 * Checks the path of the manual from one long text to the screen. The text is split at its title
 * lines into chapters, a chapter is cut into paragraphs and pictures, the blocks are stacked with
 * gaps and margins, and the viewer shows the chapter selected in its list at the width its
 * viewport leaves. Pictures come through a lookup function that is given a resource name, so most
 * tests supply plain coloured ones, while one test runs the embedded manual against its real
 * pictures.
 */
#include "ui/dialogs/DocContentComponent.h"
#include "ui/dialogs/DocViewer.h"
#include "ui/support/ScopedLookAndFeel.h"

#include <ZarpoBinaryData.h>

#include <gtest/gtest.h>

#include <map>

namespace zarpo
{
namespace
{
using Block = DocContentComponent::ContentBlock;

/** Pictures by resource name, made on the spot; every name asked for is recorded. */
struct FakeImages
{
    std::map<juce::String, juce::Image> images;
    juce::StringArray asked;

    DocContentComponent::ImageLookup lookup()
    {
        // The returned function keeps a pointer to this object, so a FakeImages must outlive the
        // component that holds its lookup. The tests declare it first for that reason.
        return [this] (const juce::String& name)
        {
            asked.add (name);
            const auto found = images.find (name);
            // An unknown name gives an invalid image, which is how the component learns that a
            // picture is missing.
            return found != images.end() ? found->second : juce::Image();
        };
    }

    static juce::Image solid (int width, int height)
    {
        juce::Image image (juce::Image::RGB, width, height, true);
        image.clear (image.getBounds(), juce::Colours::orange);
        return image;
    }
};

// Twelve repeats make 876 characters, enough for a narrower window to wrap the paragraph into more
// lines.
const juce::String longParagraph = juce::String::repeatedString ("Every node plays its part in the graph and the music changes as it runs. ", 12);

juce::String embeddedManual()
{
    int size = 0;
    const auto* data = ZarpoBinaryData::getNamedResource ("DOCUMENTATION_txt", size);
    // A missing resource gives an empty manual, which then fails the comparison of titles instead
    // of reading through a null pointer.
    return data != nullptr ? juce::String::fromUTF8 (data, size) : juce::String();
}
} // namespace

TEST (DocViewer, SplitsTheManualAtItsTitleLines)
{
    struct Case
    {
        const char* name;
        const char* manual;
        juce::StringArray titles, texts;
    };
    // Titles and texts belong together by index, so both lists have the same length. That is why
    // "Last", with nothing after it, still gets an empty text. "Broken" has no closing marker, so
    // neither it nor the "more" below it is kept, yet chapter A still ends in front of it.
    const Case cases[] = {
        { "two chapters, text trimmed", "=== One ===\n  first text \n\n=== Two ===\nsecond\n", { "One", "Two" }, { "first text", "second" } },
        { "a heading on the last line has empty text", "=== One ===\nalpha\n=== Last ===", { "One", "Last" }, { "alpha", "" } },
        { "text before the first title is dropped", "preface\n=== A ===\nbody", { "A" }, { "body" } },
        { "a title is trimmed, Windows line ends too", "===  Spaced   ===\r\nbody\r\n", { "Spaced" }, { "body" } },
        { "an unclosed title stops the split", "=== A ===\nbody\n=== Broken\nmore", { "A" }, { "body" } },
        { "no title, no chapter", "just words", {}, {} },
        { "a marker inside a line is not a chapter start", "=== A ===\nsee === this === here", { "A" }, { "see === this === here" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray titles, texts;
        DocViewer::splitChapters (c.manual, titles, texts);
        EXPECT_EQ (titles, c.titles);
        EXPECT_EQ (texts, c.texts);
    }
}

TEST (DocViewer, TheEmbeddedManualHasEveryChapterInOrderAndAllItsPictures)
{
    // The order is compared along with the names, so a chapter added, renamed or moved in the
    // manual has to be changed here as well.
    const juce::StringArray expected { "Quick Start Guide", "Overview", "Canvas & Connections", "Pattern", "Generator", "Rhythm",
                                       "Waveform", "Slicer", "Granular", "LiveCode", "Sequencer", "MIDI Output",
                                       "Sending MIDI to Your DAW", "MIDI Input", "OSC Input / Output", "Audio Input", "Transformers",
                                       "Instruments & Effects", "Modulation", "Microtuning", "Transport & Mixer", "Mastering Chain",
                                       "Scenes", "Song Arrangement", "Performance View", "Presets & Patches", "File Operations",
                                       "Export Audio", "Using Zarpo as a Plugin", "QWERTY Keyboard", "Keyboard Shortcuts",
                                       "Color Themes", "Accessibility" };
    juce::StringArray titles, texts;
    DocViewer::splitChapters (embeddedManual(), titles, texts);
    EXPECT_EQ (titles, expected);

    testing::ScopedLookAndFeel lookAndFeel;
    for (int i = 0; i < texts.size(); ++i)
    {
        SCOPED_TRACE (titles[i]);
        EXPECT_TRUE (texts[i].isNotEmpty());
        // Every marker names a picture that is embedded and decodes.
        FakeImages recorder;
        // The lookup notes each name before it hands back the embedded picture. A picture that is
        // missing or does not decode makes no block, so the number of picture blocks then falls
        // below the number of names asked for.
        DocContentComponent content ([&recorder] (const juce::String& name)
                                     {
                                         recorder.asked.add (name);
                                         return DocContentComponent::findEmbeddedImage (name);
                                     });
        content.setChapterText (texts[i]);
        int pictures = 0;
        for (const auto& block : content.getBlocks())
            pictures += block.isImage ? 1 : 0;
        EXPECT_EQ (pictures, recorder.asked.size()) << recorder.asked.joinIntoString (", ");
    }
    EXPECT_TRUE (DocContentComponent::findEmbeddedImage ("app_icon_png").isValid());
    EXPECT_FALSE (DocContentComponent::findEmbeddedImage ("missing_png").isValid());
}

TEST (DocContentComponent, CutsAChapterIntoParagraphsAndPictures)
{
    testing::ScopedLookAndFeel lookAndFeel;
    FakeImages images;
    images.images["Pattern_png"] = FakeImages::solid (200, 100);

    struct Case
    {
        const char* name;
        const char* text;
        std::vector<std::pair<bool, juce::String>> blocks; // is-image, text
    };
    // A missing picture still separates the paragraphs around it: they stay two blocks and are not
    // joined. An unterminated marker takes the rest of the text with it, so "Second." is lost
    // there. Two markers side by side leave no empty paragraph between them.
    const Case cases[] = {
        { "a picture between two paragraphs", "First.\n[IMG:Pattern.png]\nSecond.", { { false, "First." }, { true, "" }, { false, "Second." } } },
        { "a missing picture adds nothing", "First.\n\n[IMG:Nowhere.png]\n\nSecond.", { { false, "First." }, { false, "Second." } } },
        { "an unterminated marker ends the chapter", "First.\n[IMG:Pattern.png\nSecond.", { { false, "First." } } },
        { "pictures only", "[IMG:Pattern.png][IMG:Pattern.png]", { { true, "" }, { true, "" } } },
        { "empty text, no block", "   \n ", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DocContentComponent content (images.lookup());
        content.setChapterText (c.text);
        const auto& blocks = content.getBlocks();
        // This has to stop the test on a mismatch, because the loop below indexes both lists with
        // one counter.
        ASSERT_EQ (blocks.size(), c.blocks.size());
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            EXPECT_EQ (blocks[i].isImage, c.blocks[i].first) << i;
            EXPECT_EQ (blocks[i].text, c.blocks[i].second) << i;
        }
    }
    EXPECT_TRUE (images.asked.contains ("Pattern_png")) << "the dot of a file name is read as an underscore";
    EXPECT_TRUE (images.asked.contains ("Nowhere_png"));
}

TEST (DocContentComponent, StacksBlocksWithTheirGapsAndSizesItself)
{
    testing::ScopedLookAndFeel lookAndFeel;
    FakeImages images;
    images.images["Wide_png"] = FakeImages::solid (1000, 500);

    {
        SCOPED_TRACE ("no block, no width yet");
        DocContentComponent content (images.lookup());
        content.setChapterText ("");
        // Without a width the component falls back to 700 px. Margins of 16 px on both sides leave
        // 668 for text, and the top and bottom margins alone make up the height of 32.
        EXPECT_EQ (content.getWidth(), 700);
        EXPECT_EQ (content.getHeight(), 32);
        EXPECT_FLOAT_EQ (content.getTextWidth(), 668.0f);
    }
    {
        SCOPED_TRACE ("a missing picture between two paragraphs: 12 px between them");
        DocContentComponent content (images.lookup());
        // Only the width matters here; the height of 10 is replaced once the text is set and the
        // blocks are stacked.
        content.setSize (500, 10);
        content.setChapterText ("One paragraph.\n[IMG:Missing.png]\nAnother paragraph.");
        const auto& blocks = content.getBlocks();
        ASSERT_EQ (blocks.size(), 2u);
        EXPECT_FLOAT_EQ (blocks[0].y, 16.0f);
        EXPECT_GT (blocks[0].height, 10.0f);
        EXPECT_FLOAT_EQ (blocks[1].y, blocks[0].y + blocks[0].height + 12.0f);
        // The last paragraph keeps its 12 px gap too, and the 16 px bottom margin comes after
        // that.
        EXPECT_EQ (content.getHeight(), juce::roundToInt (blocks[1].y + blocks[1].height + 12.0f + 16.0f));
    }
    {
        SCOPED_TRACE ("a picture is followed by 16 px");
        DocContentComponent content (images.lookup());
        // 532 px less two margins of 16 leaves 500, half the width of the picture. Its height is
        // halved as well, from 500 to 250, and the paragraph starts at 16 + 250 + 16 = 282.
        content.setSize (532, 10);
        content.setChapterText ("[IMG:Wide.png]\nAfter.");
        const auto& blocks = content.getBlocks();
        ASSERT_EQ (blocks.size(), 2u);
        EXPECT_FLOAT_EQ (content.getDrawnWidth (blocks[0]), 500.0f);
        EXPECT_FLOAT_EQ (blocks[0].height, 250.0f);
        EXPECT_FLOAT_EQ (blocks[1].y, 16.0f + 250.0f + 16.0f);
    }
}

TEST (DocViewer, ShowsTheFirstChapterAndFollowsTheSelection)
{
    testing::ScopedLookAndFeel lookAndFeel;
    FakeImages images;
    DocViewer viewer ({ "One", "Two" }, { "First chapter.", "Second chapter." }, images.lookup());
    EXPECT_EQ (viewer.getWidth(), 900);
    EXPECT_EQ (viewer.getHeight(), 650);
    auto& list = viewer.getSectionList();
    EXPECT_EQ (list.getName(), "Sections");
    EXPECT_EQ (list.getRowHeight(), 28);
    EXPECT_EQ (list.getBounds(), juce::Rectangle<int> (0, 0, 180, 650));
    // The list takes 180 of the 900 px and the viewport gets the other 720.
    EXPECT_EQ (viewer.getViewport().getBounds(), juce::Rectangle<int> (180, 0, 720, 650));
    EXPECT_FALSE (viewer.getViewport().isHorizontalScrollBarShown());
    EXPECT_EQ (list.getSelectedRow(), 0);
    ASSERT_EQ (viewer.getContent().getBlocks().size(), 1u);
    EXPECT_EQ (viewer.getContent().getBlocks()[0].text, "First chapter.");
    // The content is exactly as wide as the viewport can show, so a vertical scroll bar takes its
    // room from the text and does not call for a horizontal one.
    EXPECT_EQ (viewer.getContent().getWidth(), viewer.getViewport().getMaximumVisibleWidth());

    list.selectRow (1);
    ASSERT_EQ (viewer.getContent().getBlocks().size(), 1u);
    EXPECT_EQ (viewer.getContent().getBlocks()[0].text, "Second chapter.");
    EXPECT_EQ (viewer.getViewport().getViewPositionY(), 0);

    viewer.setSize (150, 400);
    EXPECT_EQ (list.getWidth(), 150) << "the list never takes more than the window";
}

TEST (DocViewer, NarrowingRewrapsTheTextAndShrinksOnlyWidePictures)
{
    testing::ScopedLookAndFeel lookAndFeel;
    FakeImages images;
    images.images["Wide_png"] = FakeImages::solid (1000, 500);
    images.images["Small_png"] = FakeImages::solid (200, 100);
    DocViewer viewer ({ "Pictures" }, { longParagraph + "\n[IMG:Wide.png]\n[IMG:Small.png]" }, images.lookup());

    struct Size
    {
        float textHeight, wideWidth, wideHeight, smallWidth;
    };
    // Reads the sizes afresh after each resize. The blocks are taken by position: the paragraph,
    // then the wide picture, then the small one. Each call also checks that the content has
    // followed the viewport's width.
    auto measure = [&viewer]
    {
        const auto& content = viewer.getContent();
        const auto& blocks = content.getBlocks();
        EXPECT_EQ (blocks.size(), 3u);
        EXPECT_EQ (content.getWidth(), viewer.getViewport().getMaximumVisibleWidth());
        return Size { blocks[0].height, content.getDrawnWidth (blocks[1]), blocks[1].height, content.getDrawnWidth (blocks[2]) };
    };

    const auto wide = measure();
    const auto textWidth = viewer.getContent().getTextWidth();
    EXPECT_FLOAT_EQ (wide.wideWidth, textWidth);
    // The picture is 1000 by 500, so at any drawn width its height is half of that.
    EXPECT_FLOAT_EQ (wide.wideHeight, textWidth / 2.0f);
    EXPECT_FLOAT_EQ (wide.smallWidth, 200.0f) << "never enlarged";

    // 500 px less the list's 180 and the margins' 32 leaves at most 288: too little for the wide
    // picture, but enough for the small one at its own 200.
    viewer.setSize (500, 650);
    const auto narrow = measure();
    const auto narrowTextWidth = viewer.getContent().getTextWidth();
    EXPECT_LT (narrowTextWidth, textWidth);
    EXPECT_GT (narrow.textHeight, wide.textHeight) << "the paragraph wraps into more lines";
    EXPECT_FLOAT_EQ (narrow.wideWidth, narrowTextWidth);
    EXPECT_FLOAT_EQ (narrow.wideHeight, narrowTextWidth / 2.0f);
    EXPECT_FLOAT_EQ (narrow.smallWidth, 200.0f);

    // Now at most 350 - 180 - 32 = 138 px are left, less than the small picture's 200.
    viewer.setSize (350, 650);
    EXPECT_FLOAT_EQ (measure().smallWidth, viewer.getContent().getTextWidth()) << "a narrow window shrinks even the small one";
}
} // namespace zarpo

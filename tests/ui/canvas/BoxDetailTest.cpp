/*
 * Checks how much a canvas box paints at a given scale and how often it paints its picture afresh.
 * Small factories build a node and its box, the box is painted into a plain image without a
 * window, and the images are compared pixel by pixel. The nodes live in the shared list keep while
 * the boxes are built on raw pointers to them, so each test lets its boxes go before it clears the
 * list. Looks are judged by image differences, the painting work by getPictureRenders.
 */
#include "composition/Pattern.h"
#include "composition/Rhythm.h"
#include "composition/Sequencer.h"
#include "ui/canvas/PatternNodeComponent.h"
#include "ui/canvas/RhythmNodeComponent.h"
#include "ui/canvas/SequencerNodeComponent.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zarpo
{
namespace
{
/** The box painted on its own at the zoom into an image of its scaled size. */
juce::Image paintAt (NodeComponent& box, float zoom)
{
    // Rounding up keeps the last partly covered column and row: a width of 90 at 0.25 is 22.5 and
    // gets 23 pixels. The image starts cleared, so two paints of the same look compare equal.
    juce::Image image (juce::Image::ARGB, (int) std::ceil ((float) box.getWidth() * zoom), (int) std::ceil ((float) box.getHeight() * zoom), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    // The scale has to be on the context before the box paints, since the context is the one place
    // where the box can learn it.
    g.addTransform (juce::AffineTransform::scale (zoom));
    box.paintEntireComponent (g, true);
    return image;
}

// Counts exact mismatches, with no tolerance. The loops run over the size of a, so both images
// must have the same size for the count to mean anything.
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return n;
}

/** Two boxes of one kind told apart only by their text and content. */
struct Pair
{
    const char* name;
    // Hands the node back through the reference and the box as the result. The flag picks the
    // second variant of the pair.
    std::function<std::unique_ptr<NodeComponent> (CompositionNode*&, bool second)> make;
};

// Owns the nodes behind the boxes. Growing the vector moves the pointers, not the nodes, so
// addresses handed out earlier stay valid.
std::vector<std::unique_ptr<CompositionNode>> keep;

// Box must be constructible from a Node pointer. An empty vary leaves the two nodes different in
// name alone.
template <class Node, class Box>
Pair pairOf (const char* name, std::function<void (Node&, bool)> vary = {})
{
    return { name, [vary] (CompositionNode*& out, bool second) -> std::unique_ptr<NodeComponent> {
                auto node = std::make_unique<Node>();
                node->name = second ? "WWWW" : "IIII";   // the same length, other glyphs
                if (vary)
                    vary (*node, second);
                // The raw pointer is taken before the move, which leaves node null.
                out = node.get();
                keep.push_back (std::move (node));
                return std::make_unique<Box> (static_cast<Node*> (out));
            } };
}

TEST (BoxDetail, BelowReadableSizeABoxDrawsNoTextNorContentButKeepsItsFrame)
{
    // The two notes differ in both start and pitch (0.0 and 40 against 2.0 and 72), so the
    // contents differ as well as the names.
    const auto notes = [] (Pattern& p, bool second) {
        Note n;
        n.start = second ? 2.0 : 0.0;
        n.duration = 1.0;
        n.pitch = second ? 72 : 40;
        p.states[0].notes.push_back (n);
    };
    for (const auto& pair : { pairOf<Pattern, PatternNodeComponent> ("Pattern", notes), pairOf<Rhythm, RhythmNodeComponent> ("Rhythm"),
                              pairOf<Sequencer, SequencerNodeComponent> ("Sequencer"), pairOf<Pattern, NodeComponent> ("plain box") })
    {
        SCOPED_TRACE (pair.name);
        CompositionNode *first = nullptr, *second = nullptr;
        auto a = pair.make (first, false);
        auto b = pair.make (second, true);
        // Both boxes are selected, so the selection frame adds nothing to the difference between
        // them.
        for (auto* box : { a.get(), b.get() })
            box->setSelected (true);

        // At 100 % the names (and contents) show; at 25 % a name would be 3 px high and both
        // boxes look the same, selection and ports included.
        EXPECT_GT (differingPixels (paintAt (*a, 1.0f), paintAt (*b, 1.0f)), 20);
        const auto small = paintAt (*a, 0.25f);
        zarpo::testing::saveShot (small, "BoxDetail", juce::String (pair.name) + " at 25 percent");
        zarpo::testing::saveShot (paintAt (*a, 1.0f), "BoxDetail", juce::String (pair.name) + " at 100 percent");
        EXPECT_EQ (differingPixels (small, paintAt (*b, 0.25f)), 0);
        // The same box is painted before and after losing its selection, so the selection is the
        // one thing that can account for a difference.
        const auto plain = paintAt (*a, 0.25f);
        a->setSelected (false);
        EXPECT_GT (differingPixels (plain, paintAt (*a, 0.25f)), 0) << "the selection stays";
    }
    // The boxes of each round are gone by now, so no box is left pointing at a freed node.
    keep.clear();
}

TEST (BoxDetail, RhythmAndSequencerBoxesPaintTheirPictureAgainOnlyWhenTheirContentChanges)
{
    // A playing step moves the highlight, which is drawn over the picture: the box looks
    // different, the picture stays.
    struct Case { const char* name; std::function<std::unique_ptr<NodeComponent> (CompositionNode*&)> make; std::function<void (CompositionNode&)> edit;
                  // Counts from the box's creation: one render for the first paint and one after
                  // an edit of the content. The playing step overrides this with 1, because its
                  // edit must not cause a render.
                  int rendersAfter = 2; };
    const Case cases[] {
        { "Rhythm hit", [] (CompositionNode*& n) -> std::unique_ptr<NodeComponent> {
              auto* r = new Rhythm();
              keep.emplace_back (r);
              n = r;
              return std::make_unique<RhythmNodeComponent> (r);
          },
          [] (CompositionNode& n) { static_cast<Rhythm&> (n).setHit (2, 1.0, 0.9f); } },
        { "Sequencer step", [] (CompositionNode*& n) -> std::unique_ptr<NodeComponent> {
              auto* s = new Sequencer();
              keep.emplace_back (s);
              n = s;
              return std::make_unique<SequencerNodeComponent> (s);
          },
          [] (CompositionNode& n) { static_cast<Sequencer&> (n).setStep (5, 0); } },
        { "Sequencer playing step", [] (CompositionNode*& n) -> std::unique_ptr<NodeComponent> {
              auto* s = new Sequencer();
              keep.emplace_back (s);
              n = s;
              return std::make_unique<SequencerNodeComponent> (s);
          },
          [] (CompositionNode& n) { static_cast<Sequencer&> (n).currentStep = 3; }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CompositionNode* node = nullptr;
        auto box = c.make (node);
        const auto first = paintAt (*box, 1.0f);
        EXPECT_EQ (box->getPictureRenders(), 1);
        EXPECT_EQ (differingPixels (paintAt (*box, 1.0f), first), 0);
        EXPECT_EQ (box->getPictureRenders(), 1);   // the same look: copied
        // The edit writes to the node alone and the box is not told, so the next paint has to
        // notice the change by itself.
        c.edit (*node);
        const auto edited = paintAt (*box, 1.0f);
        EXPECT_EQ (box->getPictureRenders(), c.rendersAfter);
        // Checked for the playing step too: the image must change there although the render count
        // stays at 1.
        EXPECT_GT (differingPixels (edited, first), 0);
    }
    keep.clear();
}

TEST (BoxDetail, DetailShowsFromTextOfFivePixels)
{
    struct Case { float scale; bool shown; };
    // The limit itself counts as shown. For text 12 px high, 5/12 gives exactly 5 px, while 0.4
    // gives 4.8 px and is still hidden.
    for (const auto c : { Case { 0.25f, false }, Case { 0.4f, false }, Case { 5.0f / 12.0f, true }, Case { 0.5f, true }, Case { 1.0f, true },
                          Case { 4.0f, true } })
        EXPECT_EQ (NodeComponent::showsDetailAt (c.scale), c.shown) << c.scale;
}
} // namespace
} // namespace zarpo

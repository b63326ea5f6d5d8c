/*
 * Checks, for many kinds of canvas box, that the picture a box keeps of itself is painted again
 * when its content changes and merely copied when something moves over it. Table-driven cases each
 * build a node with its box, paint it, change the node directly and paint again, then compare the
 * images and the box's render count. For moving parts, a recorder installed as the box's cached
 * image also collects the areas the box asks to repaint, and these must cover every changed pixel.
 * Cases with audio wait for the thumbnail first, so that late loading can't change the image
 * halfway through.
 */
#include "composition/Generator.h"
#include "composition/Granular.h"
#include "composition/GroupInputNode.h"
#include "composition/GroupNode.h"
#include "composition/LinkAudioInputNode.h"
#include "composition/LiveCode.h"
#include "composition/MidiInputNode.h"
#include "composition/MidiOutputNode.h"
#include "composition/MixerNode.h"
#include "composition/AudioInputNode.h"
#include "composition/OscInputNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/Rhythm.h"
#include "composition/Sequencer.h"
#include "composition/Slicer.h"
#include "composition/Waveform.h"
#include "composition/transformers/EuclideanRhythm.h"
#include "composition/transformers/ProbabilityGate.h"
#include "support/WaveFiles.h"
#include "ui/canvas/AudioInputNodeComponent.h"
#include "ui/canvas/GeneratorNodeComponent.h"
#include "ui/canvas/GranularNodeComponent.h"
#include "ui/canvas/GroupIONodeComponent.h"
#include "ui/canvas/GroupNodeComponent.h"
#include "ui/canvas/LinkAudioInputNodeComponent.h"
#include "ui/canvas/MidiInputNodeComponent.h"
#include "ui/canvas/MidiOutputNodeComponent.h"
#include "ui/canvas/MixerNodeComponent.h"
#include "ui/canvas/OscInputNodeComponent.h"
#include "ui/canvas/PatternNodeComponent.h"
#include "ui/canvas/PluginNodeComponent.h"
#include "ui/canvas/RhythmNodeComponent.h"
#include "ui/canvas/SequencerNodeComponent.h"
#include "ui/canvas/SlicerNodeComponent.h"
#include "ui/canvas/TransformerNodeComponent.h"
#include "ui/canvas/WaveformNodeComponent.h"
#include "ui/support/UiSnapshot.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zarpo
{
namespace
{
using namespace zarpo::testing;

/** The box painted on its own at 100 %, the scale its picture is kept at. */
juce::Image paintOf (NodeComponent& box)
{
    // The software image keeps its pixels in memory, and clearing it gives each paint the same
    // transparent ground.
    juce::Image image (juce::Image::ARGB, box.getWidth(), box.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    box.paintEntireComponent (g, true);
    return image;
}

/** The pixels that differ between two images of one size. */
juce::RectangleList<int> differences (const juce::Image& a, const juce::Image& b)
{
    // One 1 by 1 rectangle per differing pixel, so a repaint area can later be subtracted from the
    // result. The list is empty when the images match over the size of a.
    juce::RectangleList<int> found;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                found.add ({ x, y, 1, 1 });
    return found;
}

/** Stands in for the box's cached image and keeps every area the box asks to repaint. */
struct RepaintRecorder : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    // Returning true lets the repaint go on to the parent as it would without the recorder. A
    // request for the whole box is kept apart from the areas, since it would hide how small a
    // repaint was meant to be.
    bool invalidateAll() override { whole = true; return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return true; }
    void releaseResources() override {}
    // The list holds no overlaps, so the same area asked for twice still counts as one rectangle.
    juce::RectangleList<int> areas;
    bool whole = false;
};

/** Audio of a rising ramp, so a thumbnail has a shape to show. */
struct AudioFile
{
    AudioFile()
    {
        // The value climbs from -0.5 at i = 0 through 0.0 at i = 1750 to just under 0.5, then
        // starts again at i = 3500.
        writeWaveFile (file, 1, 14000.0, 14000, [] (int, int i) { return (float) (i % 3500) / 3500.0f - 0.5f; });
    }
    // Declared before file, which is initialised from it; both are ready when the constructor's
    // body writes the audio. The temporary file is deleted along with this object, so it has to
    // outlive the loading.
    juce::TemporaryFile temp { ".wav" };
    juce::File file = temp.getFile();
};

/** Loads the audio and waits for the framework's thumbnail thread to finish with it. */
template <class Node>
void loadInto (Node& node, const juce::File& file)
{
    // The wait is bounded at 500 sleeps of 10 ms, about five seconds, so a file that never loads
    // fails the test instead of hanging it.
    node.loadAudioFile (file);
    for (int i = 0; i < 500 && ! node.getThumbnail().isFullyLoaded(); ++i)
        juce::Thread::sleep (10);
    // A fatal assertion leaves just this function, not the test that called it. The tests
    // therefore ask HasFatalFailure after building a case.
    ASSERT_TRUE (node.getThumbnail().isFullyLoaded());
}

Note noteAt (double start, int pitch)
{
    Note n;
    n.start = start;
    n.duration = 0.5;
    n.pitch = pitch;
    return n;
}

/** A box of one kind with its node, made by a case. */
struct Made
{
    // Declared before the box, so the box is destroyed first and never outlives the node it points
    // to.
    std::shared_ptr<CompositionNode> node;
    std::unique_ptr<NodeComponent> box;
};

// Runs setUp before the box exists, so the box is constructed from a node that already has its
// content. The extra arguments go to the box's constructor after the node, as the null project
// does for the mixer.
template <class Node, class Box, class... Extra>
Made make (std::function<void (Node&)> setUp = {}, Extra... extra)
{
    auto node = std::make_shared<Node>();
    if (setUp)
        setUp (*node);
    auto box = std::make_unique<Box> (node.get(), extra...);
    return { node, std::move (box) };
}

// An unchecked cast: a case must name the same node type here as in its make function.
template <class Node>
Node& as (Made& m) { return static_cast<Node&> (*m.node); }
} // namespace

// Covers edits of content, of names and of connections. Each case expects exactly two renders, one
// for the first paint and one for the edit, with an unchanged paint in between that adds none.
TEST (BoxPictureKinds, EveryKindPaintsItsPictureAgainExactlyWhenWhatItShowsChanges)
{
    AudioFile audio;
    struct Case { const char* name; std::function<Made()> make; std::function<void (Made&)> edit; };
    // The edits write to the nodes and never touch the box. The mixer and group input cases add a
    // connection whose far end is a random id, so no second node is needed.
    const Case cases[] {
        { "Generator scale", [] { return make<Generator, GeneratorNodeComponent>(); },
          [] (Made& m) { as<Generator> (m).getActiveGeneratorState().scaleRule.scaleName = "Dorian"; } },
        { "Generator weights", [] { return make<Generator, GeneratorNodeComponent> ([] (Generator& g) {
              // Gives all seven degrees the same weight first, so the edit of a single entry, from
              // 1.0 to 0.1, is the whole change.
              g.getActiveGeneratorState().scaleRule.degreeWeights.assign (7, 1.0f); }); },
          [] (Made& m) { as<Generator> (m).getActiveGeneratorState().scaleRule.degreeWeights[2] = 0.1f; } },
        { "Waveform audio arrives", [] { return make<Waveform, WaveformNodeComponent>(); },
          [&] (Made& m) { loadInto (as<Waveform> (m), audio.file); } },
        { "Granular audio arrives", [] { return make<Granular, GranularNodeComponent>(); },
          [&] (Made& m) { loadInto (as<Granular> (m), audio.file); } },
        { "Slicer markers", [&] { return make<Slicer, SlicerNodeComponent> ([&] (Slicer& s) {
              loadInto (s, audio.file);
              // The edit moves the middle marker from 3500 to 5000 and keeps three markers, so a
              // box that looked at their number alone would miss it.
              s.sliceMarkers = { 0, 3500, 7000 }; }); },
          [] (Made& m) { as<Slicer> (m).sliceMarkers = { 0, 5000, 7000 }; } },
        { "transformer bypassed", [] { return make<ProbabilityGate, TransformerNodeComponent>(); },
          [] (Made& m) { as<ProbabilityGate> (m).setEnabled (false); } },
        { "effect badge", [] { return make<PluginNode, PluginNodeComponent> ([] (PluginNode& p) { p.internalType = "delay"; }); },
          [] (Made& m) { as<PluginNode> (m).isEffect = true; } },
        { "MIDI effect badge", [] { return make<PluginNode, PluginNodeComponent> ([] (PluginNode& p) { p.internalType = "arp"; }); },
          [] (Made& m) { as<PluginNode> (m).isMidiEffect = true; } },
        { "Mixer channel connected", [] { return make<MixerNode, MixerNodeComponent> ({}, (ZarpoProject*) nullptr); },
          [] (Made& m) { m.node->addInput ({ juce::Uuid(), m.node->id, 0, 3 }); } },
        { "group members", [] { return make<GroupNode, GroupNodeComponent> ([] (GroupNode& g) { g.childIds.add ("a"); }); },
          [] (Made& m) { as<GroupNode> (m).childIds.add ("b"); } },
        { "group input ports", [] { return make<GroupInputNode, GroupIONodeComponent>(); },
          [] (Made& m) { m.node->addOutput ({ m.node->id, juce::Uuid(), 2, 0 }); } },
        { "MIDI input channel", [] { return make<MidiInputNode, MidiInputNodeComponent>(); },
          [] (Made& m) { as<MidiInputNode> (m).midiChannel = 5; } },
        { "MIDI output channel", [] { return make<MidiOutputNode, MidiOutputNodeComponent>(); },
          [] (Made& m) { as<MidiOutputNode> (m).midiChannel = 9; } },
        { "audio input gain", [] { return make<AudioInputNode, AudioInputNodeComponent>(); },
          [] (Made& m) { as<AudioInputNode> (m).gainDb = -6.0f; } },
        { "Link Audio source", [] { return make<LinkAudioInputNode, LinkAudioInputNodeComponent>(); },
          [] (Made& m) { as<LinkAudioInputNode> (m).linkChannel = "Main"; } },
        { "OSC address", [] { return make<OscInputNode, OscInputNodeComponent>(); },
          [] (Made& m) { as<OscInputNode> (m).noteAddress = "/keys"; } },
        { "LiveCode name", [] { return make<LiveCode, NodeComponent>(); },
          [] (Made& m) { m.node->displayName = "Drums"; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto m = c.make();
        // A failed load inside the make function ends the test here, before a box without its
        // audio is painted.
        if (::testing::Test::HasFatalFailure())
            return;
        auto& box = *m.box;
        const auto first = paintOf (box);
        // Fatal, because the later counts mean nothing for a box that doesn't draw through a
        // picture.
        ASSERT_EQ (box.getPictureRenders(), 1) << "a box of every kind draws from a picture";
        EXPECT_TRUE (differences (paintOf (box), first).isEmpty());
        EXPECT_EQ (box.getPictureRenders(), 1) << "an unchanged box is copied";

        // The change shows though nothing asked the box for a repaint.
        c.edit (m);
        const auto edited = paintOf (box);
        saveShot (edited, "BoxPictureKinds", juce::String (c.name) + " edited");
        // The second paint was a copy, so this one render belongs to the edit.
        EXPECT_EQ (box.getPictureRenders(), 2);
        EXPECT_FALSE (differences (edited, first).isEmpty());
    }
}

// Plays one small step per case and checks three things: the picture is not rendered again, the
// box asks for one limited rectangle, and no pixel changes outside it.
TEST (BoxPictureKinds, WhatMovesWhilePlayingRepaintsOnlyItsRectangleOverThePicture)
{
    AudioFile audio;
    struct Case
    {
        const char* name;
        std::function<Made()> make;
        std::function<void (Made&)> play;
        float largestShare;   // of the box's area the frame's repaint may cover
    };
    const Case cases[] {
        { "Pattern playhead", [] { return make<Pattern, PatternNodeComponent> ([] (Pattern& p) {
              // With notes 0.5 long at 0.0, 1.0 and 3.0, the step from 2.0 to 2.05 stays in the
              // gap between 1.5 and 3.0. No note starts or ends under the playhead, so the
              // playhead alone moves.
              p.states[0].length = 4.0;
              p.states[0].notes = { noteAt (0.0, 60), noteAt (1.0, 64), noteAt (3.0, 67) };
              p.lanes[0].position = 2.0; }); },
          [] (Made& m) { as<Pattern> (m).lanes[0].position = 2.05; }, 0.1f },
        { "Rhythm playhead", [] { return make<Rhythm, RhythmNodeComponent> ([] (Rhythm& r) {
              // The single hit at 3.5 lies well beyond the 1.5 processed here and the 0.05
              // processed by the play step, so no hit is reached during the compared frame.
              r.onNoteEvent = [] (const NoteEvent&) {};
              r.states[0].lanes[0].hits = { { 3.5, 1.0f } };
              r.process (1.5); }); },
          [] (Made& m) { as<Rhythm> (m).process (0.05); }, 0.1f },
        { "Sequencer step and pulse", [] { return make<Sequencer, SequencerNodeComponent>(); },
          [] (Made& m) { as<Sequencer> (m).currentStep = 9; }, 1.0f },   // the pulse's stripe spans the box's height
        { "Waveform playhead", [&] { return make<Waveform, WaveformNodeComponent> ([&] (Waveform& w) {
              loadInto (w, audio.file);
              w.lanes[0].enabled = true;
              // The play step goes from 0.50 to 0.51 of the length, a hundredth of the whole, so
              // the old and new playhead lie close enough together for one small rectangle.
              w.lanes[0].position = 0.5 * w.length; }); },
          [] (Made& m) { auto& w = as<Waveform> (m); w.lanes[0].position = 0.51 * w.length; }, 0.1f },
        { "Granular grains", [&] { return make<Granular, GranularNodeComponent> ([&] (Granular& g) { loadInto (g, audio.file); }); },
          [] (Made& m) { as<Granular> (m).activeGrainMask = 0b111; }, 0.15f },
        { "Slicer slice", [&] { return make<Slicer, SlicerNodeComponent> ([&] (Slicer& s) {
              loadInto (s, audio.file);
              // The markers sit 3500 apart, where the ramps of the test audio start again. The
              // play step sets a single bit of the mask, so one slice lights up, and the share of
              // 0.3 leaves room for about a quarter of the box.
              s.sliceMarkers = { 0, 3500, 7000, 10500 }; }); },
          [] (Made& m) { as<Slicer> (m).activeSliceMask = 0b100; }, 0.3f },
        { "Euclidean step", [] { return make<EuclideanRhythm, TransformerNodeComponent>(); },
          [] (Made& m) { as<EuclideanRhythm> (m).steps = 5; }, 0.15f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto m = c.make();
        if (::testing::Test::HasFatalFailure())
            return;
        auto& box = *m.box;
        box.setVisible (true);   // a hidden component drops its repaints
        for (int i = 0; i < 3; ++i)   // a first frame may pulse or load
        {
            box.animationTick (1.0f / 60.0f);
            // Clears any pulse the tick has started. It comes after the tick, so the resting image
            // is taken with the pulse at zero.
            box.setActivityPulse (0.0f);
        }
        const auto resting = paintOf (box);
        // Kept as a starting count, since what matters below is that playing adds nothing to it.
        const int renders = box.getPictureRenders();
        ASSERT_GE (renders, 1);

        auto* recorder = new RepaintRecorder();
        box.setCachedComponentImage (recorder);   // the box owns it
        // Installing a cached image makes the component repaint itself, which the recorder notes.
        // Without clearing both fields, that request would be taken for the playing frame's.
        recorder->areas.clear();
        recorder->whole = false;
        c.play (m);
        // The play step changed the node alone; the tick is where the box compares and asks for
        // its repaint.
        box.animationTick (1.0f / 60.0f);
        // Copied out before the recorder is removed, because removing it deletes it.
        const auto asked = recorder->areas;
        const bool whole = recorder->whole;
        box.setCachedComponentImage (nullptr);

        const auto playing = paintOf (box);
        saveShot (resting, "BoxPictureKinds", juce::String (c.name) + " resting");
        saveShot (playing, "BoxPictureKinds", juce::String (c.name) + " playing");
        EXPECT_EQ (box.getPictureRenders(), renders) << "the picture is copied, not painted again";
        EXPECT_FALSE (whole);
        EXPECT_EQ (asked.getNumRectangles(), 1) << "one repaint for the frame";
        // Fatal when empty: with no visible change, the check that nothing changed outside the
        // repaint would pass without proving anything.
        const auto changed = differences (resting, playing);
        ASSERT_FALSE (changed.isEmpty()) << "the moving part shows";
        auto outside = changed;
        // What is left are changed pixels the box never asked to repaint. On screen they would
        // keep showing the previous frame.
        outside.subtract (asked);
        EXPECT_TRUE (outside.isEmpty()) << "changed outside the repaint: " << outside.getBounds().toString();
        const auto area = asked.getBounds();
        // Measured on the bounds of the request. A box of 160 by 110 has 17600 pixels, so a share
        // of 0.1 allows 1760, a strip 16 wide over the full height.
        EXPECT_LE ((float) (area.getWidth() * area.getHeight()), c.largestShare * (float) (box.getWidth() * box.getHeight())) << area.toString();
    }
}

// Lights the pulse fully, lets it fade frame by frame with a paint after each tick, and expects
// the one render of the first paint to serve throughout.
TEST (BoxPictureKinds, AFadingPulseLeavesThePictureAlone)
{
    Pattern pattern;
    pattern.states[0].length = 4.0;
    pattern.states[0].notes = { noteAt (0.0, 60), noteAt (2.0, 62) };
    PatternNodeComponent box (&pattern);
    const auto dark = paintOf (box);
    box.setActivityPulse (1.0f);
    const auto lit = paintOf (box);
    saveShot (lit, "BoxPictureKinds", "pulse lit");
    EXPECT_FALSE (differences (dark, lit).isEmpty()) << "the stripe and the line light up";
    // At most 600 ticks of 1/60, ten seconds of animation, so a pulse that never ends shows up as
    // a failure below and not as an endless loop.
    for (int frame = 0; frame < 600 && box.getActivityPulse() > 0.0f; ++frame)
    {
        box.animationTick (1.0f / 60.0f);
        paintOf (box);
    }
    // Compared exactly: the fade has to land on zero, not just come near it.
    EXPECT_EQ (box.getActivityPulse(), 0.0f);
    EXPECT_EQ (box.getPictureRenders(), 1);
    EXPECT_TRUE (differences (dark, paintOf (box)).isEmpty()) << "faded out, the box looks as it did";
}

TEST (BoxPictureKinds, APatternPaintedDirectlyShowsItsNotesOfThisPaint)
{
    // Through a picture the digest copies the notes for the paint; painted directly (above
    // 100 %) the box copies them itself, never drawing an older copy.
    Pattern pattern;
    pattern.states[0].length = 4.0;
    pattern.states[0].notes = { noteAt (0.0, 60) };
    PatternNodeComponent box (&pattern);
    // Paints at four times the size, above the scale at which pictures are kept, so the box draws
    // straight into the image.
    const auto large = [] (NodeComponent& b) {
        juce::Image image (juce::Image::ARGB, b.getWidth() * 4, b.getHeight() * 4, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (4.0f));
        b.paintEntireComponent (g, true);
        return image;
    };
    pattern.states[0].notes.push_back (noteAt (2.0, 72));
    paintOf (box);   // its digest copies two notes
    // Added after the last paint through the picture, so a box that reused its earlier copy would
    // draw two notes instead of three.
    pattern.states[0].notes.push_back (noteAt (3.0, 48));
    const auto shown = large (box);
    saveShot (shown, "BoxPictureKinds", "Pattern at 400 percent");
    // The one render comes from the paint at 100 %; the large paint must not add another.
    EXPECT_EQ (box.getPictureRenders(), 1);

    // This box has no earlier copy of the notes to fall back on, which makes its paint the
    // reference.
    PatternNodeComponent fresh (&pattern);
    EXPECT_TRUE (differences (shown, large (fresh)).isEmpty()) << "all three notes show, as a box that never painted draws them";
}
} // namespace zarpo

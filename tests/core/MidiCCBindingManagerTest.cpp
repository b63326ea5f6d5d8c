/*
 * Exercises the table that links MIDI controllers to callbacks: playing a controller, learning a
 * new link, removing links, and storing the table as a ValueTree. processCCMessage either drives
 * the matching bindings with the value scaled to 0..1 or, while a learn is pending, turns the
 * message into a new binding. Callbacks are not part of the stored state, so whoever loads a table
 * has to attach them again; install does this for the tests. A Recorder notes the listener calls
 * in order.
 */
#include "core/MidiCCBindingManager.h"

#include "support/ProgramLog.h"
#include "support/StringPrinting.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using zarpo::MidiCCBinding;
using zarpo::MidiCCBindingManager;
using zarpo::testing::programLogContains;

namespace
{
/** Notifications as short texts: "learn on", "learn off", "bindings". */
struct Recorder : MidiCCBindingManager::Listener
{
    void midiLearnStateChanged (bool isLearning) override { events.add (isLearning ? "learn on" : "learn off"); }
    void bindingsChanged() override { events.add ("bindings"); }

    // Empties the list as it reads it, so each check sees what happened since the previous one.
    juce::String take()
    {
        auto text = events.joinIntoString (", ");
        events.clear();
        return text;
    }

    juce::StringArray events;
};

/** A binding that writes what it receives into a target value of the test. */
MidiCCBinding binding (int cc, int channel, const char* type, const char* id, float* target)
{
    // Channel 0 stands for any channel. The learning tests pass controller -1, which the learnt
    // message replaces.
    MidiCCBinding b;
    b.ccNumber = cc;
    b.channel = channel;
    b.targetType = type;
    b.targetId = id;
    b.displayName = juce::String (id) + " " + type;
    // The callback keeps the bare pointer, so the target must live as long as messages can reach
    // the binding. A null target leaves the callback empty.
    if (target != nullptr)
        b.callback = [target] (float v) { *target = v; };
    return b;
}

/** Builds the table the way a loaded project would, then gives each binding its callback back. */
void install (MidiCCBindingManager& manager, std::initializer_list<std::pair<MidiCCBinding, float*>> rows)
{
    juce::ValueTree state ("MidiCCBindings");
    for (const auto& [b, target] : rows)
    {
        juce::ValueTree child ("Binding");
        child.setProperty ("ccNumber", b.ccNumber, nullptr)
            .setProperty ("channel", b.channel, nullptr)
            .setProperty ("targetType", b.targetType, nullptr)
            .setProperty ("targetId", b.targetId, nullptr)
            .setProperty ("displayName", b.displayName, nullptr);
        state.appendChild (child, nullptr);
    }
    // Replaces the whole table, and the new bindings have no callbacks yet.
    manager.setState (state);
    size_t i = 0;
    // Relies on the table having the order of the rows: the callbacks are matched by position, not
    // by controller.
    for (const auto& [b, target] : rows)
        manager.getBindings()[i++].callback = b.callback;
}

// Lies outside the 0..1 that a binding receives, so a callback that never ran can be told from one
// that got 0.
constexpr float untouched = -1.0f;
} // namespace

TEST (MidiCCBindingManager, EveryMatchingBindingGetsTheValue)
{
    struct Case
    {
        const char* name;
        int cc, value, channel;
        float expectedA, expectedB;
        bool matched;
    };
    // Both bindings listen to controller 7, the first on any channel and the second on channel 1.
    // On channel 2 the second must stay untouched while the call still reports a match.
    const Case cases[] = {
        { "any-channel and channel-1 bindings on channel 1", 7, 127, 1, 1.0f, 1.0f, true },
        { "only the any-channel binding on channel 2", 7, 127, 2, 1.0f, untouched, true },
        { "value 0", 7, 0, 1, 0.0f, 0.0f, true },
        { "value 64", 7, 64, 2, 64.0f / 127.0f, untouched, true },
        { "another controller", 8, 127, 1, untouched, untouched, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        float a = untouched, b = untouched;
        // A new manager for each case, so no table carries over to the next.
        MidiCCBindingManager manager;
        install (manager, { { binding (7, 0, "volume", "A", &a), &a }, { binding (7, 1, "volume", "B", &b), &b } });
        EXPECT_EQ (manager.processCCMessage (c.cc, c.value, c.channel), c.matched);
        EXPECT_FLOAT_EQ (a, c.expectedA);
        EXPECT_FLOAT_EQ (b, c.expectedB);
    }
    // The scale divides by 127, so the middle value 64 lands slightly above one half.
    EXPECT_NEAR (64.0f / 127.0f, 0.504f, 0.001f);
}

TEST (MidiCCBindingManager, AMatchingBindingWithoutCallbackStillCountsAsAMatch)
{
    MidiCCBindingManager manager;
    install (manager, { { binding (10, 0, "pan", "X", nullptr), nullptr } });
    // The result tells whether a binding matched, not whether anything was driven. A freshly
    // loaded table is in this state until its callbacks are attached.
    EXPECT_TRUE (manager.processCCMessage (10, 30, 5));
    EXPECT_FALSE (manager.processCCMessage (11, 30, 5));
}

TEST (MidiCCBindingManager, LearningReplacesClashingBindingsAndMovesTheTargetAtOnce)
{
    zarpo::testing::TempHome home;
    float xVolume = untouched, yPan = untouched, xPan = untouched;
    MidiCCBindingManager manager;
    // The learn below arrives as controller 20 on channel 1. The first row clashes because it
    // takes any channel, the second has another controller, and the third listens on channel 2.
    install (manager, { { binding (20, 0, "volume", "X:1", &xVolume), &xVolume },
                        { binding (21, 0, "pan", "X:1", &xPan), &xPan },
                        { binding (20, 2, "volume", "Z:3", nullptr), nullptr } });
    Recorder recorder;
    manager.addListener (&recorder);

    auto yPanTemplate = binding (-1, 0, "pan", "Y:2", nullptr);
    // Writes into the same list as the listener calls, which makes the order between notifications
    // and callback visible.
    yPanTemplate.callback = [&] (float v) { yPan = v; recorder.events.add ("moved"); };
    manager.startLearning (yPanTemplate);
    EXPECT_TRUE (manager.isLearning());
    EXPECT_EQ (recorder.take(), "learn on");

    // A learning message counts as handled. It creates the binding and also plays its value
    // through it.
    EXPECT_TRUE (manager.processCCMessage (20, 127, 1));

    EXPECT_FALSE (manager.isLearning());
    // Learning has ended and the table is complete before the callback runs, so listeners hear of
    // the new binding before its target moves.
    EXPECT_EQ (recorder.take(), "learn off, bindings, moved");
    EXPECT_TRUE (programLogContains ("MIDI Learn started for: Y:2 pan"));
    EXPECT_TRUE (programLogContains ("MIDI Learn: CC20 -> Y:2 pan"));
    EXPECT_FLOAT_EQ (yPan, 1.0f);
    EXPECT_FLOAT_EQ (xVolume, untouched) << "a learning movement drove the old binding";

    const auto& bindings = manager.getBindings();
    // Of the three old rows two remain, in their old order, and the learnt binding is added at the
    // end.
    ASSERT_EQ (bindings.size(), 3u);
    EXPECT_EQ (bindings[0].targetId, "X:1");   // CC 21 stays
    EXPECT_EQ (bindings[1].targetId, "Z:3");   // channel 2 does not clash with channel 1
    EXPECT_EQ (bindings[2].ccNumber, 20);
    EXPECT_EQ (bindings[2].channel, 1) << "a learnt binding is tied to its channel";
    EXPECT_EQ (bindings[2].targetId, "Y:2");

    xVolume = untouched;
    yPan = untouched;
    // An ordinary message now: it reaches the new binding alone, as the old any-channel one was
    // removed.
    EXPECT_TRUE (manager.processCCMessage (20, 0, 1));
    recorder.take();
    EXPECT_FLOAT_EQ (yPan, 0.0f);
    EXPECT_FLOAT_EQ (xVolume, untouched);
    // The recorder is declared after the manager and destroyed before it, so it has to leave the
    // listener list first.
    manager.removeListener (&recorder);
}

TEST (MidiCCBindingManager, LearningOneTargetTwiceKeepsBothControllers)
{
    zarpo::testing::TempHome home;   // learning logs
    float volume = untouched;
    MidiCCBindingManager manager;
    manager.startLearning (binding (-1, 0, "volume", "X:1", &volume));
    manager.processCCMessage (1, 10, 1);
    // The target is already bound to controller 1. Learning clears clashes by controller and
    // channel, not by target, so this adds a second way to move it.
    manager.startLearning (binding (-1, 0, "volume", "X:1", &volume));
    manager.processCCMessage (2, 20, 1);

    ASSERT_EQ (manager.getBindings().size(), 2u);
    EXPECT_EQ (manager.getBindings()[0].ccNumber, 1);
    EXPECT_EQ (manager.getBindings()[1].ccNumber, 2);
    // Shows that the older binding still drives the target: 127 / 127 = 1.
    manager.processCCMessage (1, 127, 1);
    EXPECT_FLOAT_EQ (volume, 1.0f);
}

TEST (MidiCCBindingManager, CancellingLeavesTheTableAndTheNextControllerOnlyPlays)
{
    zarpo::testing::TempHome home;
    float target = untouched;
    MidiCCBindingManager manager;
    Recorder recorder;
    manager.addListener (&recorder);
    manager.startLearning (binding (-1, 0, "macro_knob", "7", &target));
    manager.cancelLearning();
    EXPECT_EQ (recorder.take(), "learn on, learn off");
    EXPECT_TRUE (programLogContains ("MIDI Learn cancelled"));
    // With the learn cancelled and an empty table the message finds nothing to drive and creates
    // nothing.
    EXPECT_FALSE (manager.processCCMessage (5, 100, 1));
    EXPECT_TRUE (manager.getBindings().empty());
    EXPECT_FLOAT_EQ (target, untouched);
    manager.removeListener (&recorder);
}

TEST (MidiCCBindingManager, RemovalsNotifyAsTheTableSays)
{
    struct Case
    {
        const char* name;
        // Applies the change under test, so all removal calls run through one loop.
        std::function<void (MidiCCBindingManager&)> change;
        const char* remainingIds;
        const char* notifications;
    };
    // Each case starts from the ids A, B, A. Removing by index notifies only if the index exists,
    // while removing by target notifies even when nothing matched. Type and id must both match,
    // including upper and lower case.
    const Case cases[] = {
        { "index at the count", [] (auto& m) { m.removeBinding (3); }, "A,B,A", "" },
        { "negative index", [] (auto& m) { m.removeBinding (-1); }, "A,B,A", "" },
        { "middle index", [] (auto& m) { m.removeBinding (1); }, "A,A", "bindings" },
        { "every binding of a target", [] (auto& m) { m.removeBindingsForTarget ("volume", "A"); }, "B", "bindings" },
        { "target of another type", [] (auto& m) { m.removeBindingsForTarget ("pan", "A"); }, "A,B,A", "bindings" },
        { "target id in another case", [] (auto& m) { m.removeBindingsForTarget ("volume", "a"); }, "A,B,A", "bindings" },
        { "clear all", [] (auto& m) { m.clearAllBindings(); }, "", "bindings" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MidiCCBindingManager manager;
        install (manager, { { binding (1, 0, "volume", "A", nullptr), nullptr },
                            { binding (2, 0, "volume", "B", nullptr), nullptr },
                            { binding (3, 0, "volume", "A", nullptr), nullptr } });
        // Joins after install, whose setState also notifies and would otherwise appear in the
        // record.
        Recorder recorder;
        manager.addListener (&recorder);
        c.change (manager);
        juce::StringArray ids;
        for (const auto& b : manager.getBindings())
            ids.add (b.targetId);
        EXPECT_EQ (ids.joinIntoString (","), c.remainingIds);
        EXPECT_EQ (recorder.take(), c.notifications);
        manager.removeListener (&recorder);
    }
}

TEST (MidiCCBindingManager, ClearingKeepsAPendingLearn)
{
    zarpo::testing::TempHome home;   // learning logs
    float target = untouched;
    MidiCCBindingManager manager;
    manager.startLearning (binding (-1, 0, "volume", "X:1", &target));
    manager.clearAllBindings();
    EXPECT_TRUE (manager.isLearning());
    // The pending learn outlives the clearing and takes the next controller, then passes 127 on as
    // 1.
    EXPECT_TRUE (manager.processCCMessage (9, 127, 3));
    EXPECT_FLOAT_EQ (target, 1.0f);
}

TEST (MidiCCBindingManager, StateRoundTripsInOrderWithoutCallbacks)
{
    zarpo::testing::TempHome home;   // learning logs
    float target = untouched;
    MidiCCBindingManager source;
    // The bindings are learnt rather than installed, so the stored controllers and channels are
    // the ones learning filled in.
    source.startLearning (binding (-1, 0, "volume", "Bass:1", &target));
    source.processCCMessage (7, 1, 1);
    source.startLearning (binding (-1, 0, "macro_knob", "12", &target));
    source.processCCMessage (74, 1, 16);
    source.startLearning (binding (-1, 0, "pan", "Bass:1", &target));
    source.processCCMessage (10, 1, 2);

    const auto state = source.getState();
    EXPECT_EQ (state.getType().toString(), "MidiCCBindings");
    ASSERT_EQ (state.getNumChildren(), 3);
    EXPECT_EQ (state.getChild (1).getType().toString(), "Binding");
    EXPECT_EQ ((int) state.getChild (1).getProperty ("ccNumber"), 74);
    EXPECT_EQ ((int) state.getChild (1).getProperty ("channel"), 16);
    EXPECT_EQ (state.getChild (1).getProperty ("targetType").toString(), "macro_knob");
    EXPECT_EQ (state.getChild (1).getProperty ("targetId").toString(), "12");
    // The display name comes from the template handed to startLearning, here id and type joined by
    // a blank.
    EXPECT_EQ (state.getChild (1).getProperty ("displayName").toString(), "12 macro_knob");

    MidiCCBindingManager loaded;
    Recorder recorder;
    loaded.addListener (&recorder);
    // Through XML text, as the project file stores it.
    loaded.setState (juce::ValueTree::fromXml (state.toXmlString()));
    EXPECT_EQ (recorder.take(), "bindings");
    const auto& bindings = loaded.getBindings();
    ASSERT_EQ (bindings.size(), 3u);
    // The controllers are in no sorted order, so a table that sorts while saving or loading fails
    // here.
    const int expectedCc[] = { 7, 74, 10 }, expectedChannel[] = { 1, 16, 2 };
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (bindings[i].ccNumber, expectedCc[i]);
        EXPECT_EQ (bindings[i].channel, expectedChannel[i]);
        EXPECT_EQ (bindings[i].displayName, source.getBindings()[i].displayName);
        // The display name travels with the state, the callback does not.
        EXPECT_FALSE (bindings[i].callback);
    }
    loaded.removeListener (&recorder);
}

TEST (MidiCCBindingManager, LoadedTreesAreTakenAsStored)
{
    MidiCCBindingManager manager;
    install (manager, { { binding (1, 0, "volume", "A", nullptr), nullptr } });
    Recorder recorder;
    manager.addListener (&recorder);

    juce::ValueTree other ("SomethingElse");
    other.appendChild (juce::ValueTree ("Binding").setProperty ("ccNumber", 1, nullptr), nullptr);
    // A tree of another type still empties the table, but without a notification.
    manager.setState (other);
    EXPECT_TRUE (manager.getBindings().empty());
    EXPECT_EQ (recorder.take(), "") << "a tree of another type told the listeners";

    juce::ValueTree state ("MidiCCBindings");
    // Missing keys fall back to controller -1 and channel 0, that is, no controller on any
    // channel.
    state.appendChild (juce::ValueTree ("Binding"), nullptr);   // no keys at all
    // The type of a child is not looked at and its numbers are not clamped: 300 and 40 lie beyond
    // MIDI's ranges and are kept as stored.
    state.appendChild (juce::ValueTree ("Whatever").setProperty ("ccNumber", 300, nullptr)
                           .setProperty ("channel", 40, nullptr), nullptr);
    manager.setState (state);
    EXPECT_EQ (recorder.take(), "bindings");
    ASSERT_EQ (manager.getBindings().size(), 2u);
    EXPECT_EQ (manager.getBindings()[0].ccNumber, -1);
    EXPECT_EQ (manager.getBindings()[0].channel, 0);
    EXPECT_EQ (manager.getBindings()[1].ccNumber, 300);
    EXPECT_EQ (manager.getBindings()[1].channel, 40);
    manager.removeListener (&recorder);
}

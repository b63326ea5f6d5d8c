/*
 * Drives the effect and instrument modules through the CLAP interface alone, the way a host does,
 * and checks their parameters, latency, saved state, tempo following, macro link, audio and notes.
 * The processor builds and restores its project on its own thread, so the tests poll saved states
 * or process blocks until a deadline instead of expecting a result at once. Where a test needs a
 * special project, it takes the tree a fresh instance saves, edits it, writes it back inside the
 * stream's frame and loads it into a second instance. Tempo, events and audio reach the plug-in
 * through process calls, so those waits have to keep processing while they watch for the change.
 */
#include "plugin/clap/RawClapHost.h"

#include "plugin/clap/ClapParameterIds.h"
#include "plugin/clap/ClapStateStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <juce_data_structures/juce_data_structures.h>

namespace zarpo::testing::clap
{
namespace
{
/** A fresh instance of one of the two modules for a raw host. */
struct ZarpoInstance
{
    explicit ZarpoInstance (bool instrument)
        : module (instrument ? ZARPO_CLAP_INSTRUMENT_MODULE : ZARPO_CLAP_FX_MODULE),
          plugin (module, host, instrument ? "com.quillmarsh.zarpo.instrument" : "com.quillmarsh.zarpo.fx")
    {
    }

    /** The processor's state bytes as saved, without the stream's 12-byte frame. */
    juce::MemoryBlock save()
    {
        // The bytes are collected through a fresh stream on each call, so polling never mixes two
        // saves.
        MemoryStreams streams;
        auto out = streams.out();
        // A failed or too short save gives an empty block. treeOf turns that into an invalid tree,
        // which has no type, so a polling loop simply tries again.
        if (! plugin.state->save (plugin.plugin, &out) || streams.bytes.getSize() < 12)
            return {};
        return { static_cast<const char*> (streams.bytes.getData()) + 12, streams.bytes.getSize() - 12 };
    }

    // The order of these members matters. The plug-in is made from the module's factory and the
    // host's struct, so both must exist first, and destruction in reverse order removes the
    // plug-in before the host it points to and before the module's entry is shut down.
    ClapModule module;
    RawHost host;
    RawPlugin plugin;
};

/** The processor's state as a tree: the header of its own frame skipped (the frame's checks are
    the processor's tests'), or an older unframed state as it is. */
juce::ValueTree treeOf (const juce::MemoryBlock& bytes)
{
    // The size is tested before the four marker bytes are compared, so a short block is never read
    // past its end. A 100-byte block with the marker is parsed from byte 20, leaving 80 bytes of
    // tree; without the marker all 100 are parsed.
    constexpr size_t frameHeaderBytes = 20;
    if (bytes.getSize() >= frameHeaderBytes && std::memcmp (bytes.getData(), "ZPHS", 4) == 0)
        return juce::ValueTree::readFromData (static_cast<const char*> (bytes.getData()) + frameHeaderBytes,
                                              bytes.getSize() - frameHeaderBytes);
    return juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
}

/** A tree as the host's stream holds it: the stream's frame around the tree's bare bytes. */
MemoryStreams streamOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock payload;
    {
        // The inner scope is needed: the output stream lets the block grow beyond what is written
        // and trims it to the real length only when it is destroyed. Reading payload earlier could
        // include bytes that are not part of the tree.
        juce::MemoryOutputStream stream (payload, false);
        tree.writeToStream (stream);
    }
    MemoryStreams streams;
    // The CLAP stream struct points back at streams, so it is used up here before the object is
    // returned. A caller makes its own reading stream from the object it receives.
    auto out = streams.out();
    zarpo::clapwrap::statestream::write (payload, out);
    return streams;
}

/** Waits for the processor's own thread to make the project and hand out its state. */
juce::ValueTree firstProjectState (ZarpoInstance& z, const std::function<bool (const juce::ValueTree&)>& done)
{
    // The last tree read is returned even when the 30 seconds run out, so a caller has to check
    // the result itself.
    juce::ValueTree tree;
    const auto limit = juce::Time::getMillisecondCounter() + 30000;
    // The assignment inside the condition makes each round look at a new save. The type test comes
    // first, so done is only called with a tree that is already a project.
    while (! ((tree = treeOf (z.save())).hasType ("ZarpoProject") && done (tree)) && juce::Time::getMillisecondCounter() < limit)
        juce::Thread::sleep (20);
    return tree;
}
} // namespace

TEST (ClapZarpoModules, TheTenParametersHaveTheirNamesRangesDefaultsAndSteps)
{
    struct Row { juce::String id, name; double min, max, def; bool stepped; };
    // The order of the rows is part of the check, because row i is compared with the parameter the
    // plug-in reports at index i. Two fixed rows and macro1 to macro8 make the ten that count must
    // return.
    std::vector<Row> rows { { "masterVolume", "Master Volume", -60.0, 6.0, 0.0, false }, { "hostSync", "Host Sync", 0.0, 1.0, 1.0, true } };
    for (int i = 1; i <= 8; ++i)
        rows.push_back ({ "macro" + juce::String (i), "Macro " + juce::String (i), 0.0, 1.0, 0.0, false });
    for (const bool instrument : { false, true })
    {
        SCOPED_TRACE (instrument ? "instrument" : "effect");
        ZarpoInstance z (instrument);
        // The check has to be fatal: the extension pointers stay null when the plug-in was not
        // initialised, and the next line calls through one of them.
        ASSERT_TRUE (z.plugin.initialised);
        ASSERT_EQ (z.plugin.params->count (z.plugin.plugin), 10u);
        for (uint32_t i = 0; i < 10; ++i)
        {
            const auto& row = rows[i];
            SCOPED_TRACE (row.id);
            clap_param_info_t info {};
            ASSERT_TRUE (z.plugin.params->get_info (z.plugin.plugin, i, &info));
            // The expected id is computed from the parameter's text id, so a renamed text id shows
            // up here even if the displayed name stays the same.
            EXPECT_EQ (info.id, zarpo::clapwrap::stableParameterId (row.id.toStdString()));
            EXPECT_EQ (juce::String (info.name), row.name);
            EXPECT_DOUBLE_EQ (info.min_value, row.min);
            EXPECT_DOUBLE_EQ (info.max_value, row.max);
            // The bounds must match exactly, while the default is allowed a small rounding
            // difference.
            EXPECT_NEAR (info.default_value, row.def, 1e-6);
            EXPECT_EQ ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, row.stepped);
            EXPECT_NE (info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
        }
    }
}

TEST (ClapZarpoModules, LatencyIsTheBlockAndTheLookaheadAnnouncedWhileActivating)
{
    // 3 ms of look-ahead at 48 kHz holds the signal back by 143 samples on top of the block.
    for (const uint32_t block : { 256u, 512u })
    {
        SCOPED_TRACE (block);
        ZarpoInstance z (false);
        ASSERT_TRUE (z.plugin.initialised);
        ASSERT_TRUE (z.plugin.activate (48000.0, block));
        // The expected totals are 399 samples for a block of 256 and 655 for a block of 512.
        EXPECT_EQ (z.plugin.latency->get (z.plugin.plugin), block + 143u);
        // The host counts from its construction, so the single announcement has to cover creation,
        // initialisation and activation together.
        EXPECT_EQ (z.host.latencyChanges, 1);
    }
}

TEST (ClapZarpoModules, AStateLoadedIntoANewInstanceSavesTheSameTreeAndACutStreamChangesNothing)
{
    ZarpoInstance first (false);
    ASSERT_TRUE (first.plugin.initialised);
    ASSERT_TRUE (first.plugin.activate (48000.0, 256));
    // The engine and project are built on the processor's own thread; its state follows.
    juce::MemoryBlock saved;
    const auto limit = juce::Time::getMillisecondCounter() + 30000;
    while (! treeOf (saved = first.save()).hasType ("ZarpoProject") && juce::Time::getMillisecondCounter() < limit)
        juce::Thread::sleep (20);
    const auto tree = treeOf (saved);
    ASSERT_TRUE (tree.hasType ("ZarpoProject"));

    // This second save keeps the stream's frame, which load needs; the bytes in saved have already
    // lost it.
    MemoryStreams framed;
    auto out = framed.out();
    ASSERT_TRUE (first.plugin.state->save (first.plugin.plugin, &out));

    ZarpoInstance second (false);
    ASSERT_TRUE (second.plugin.initialised);
    auto in = framed.in();
    // The second instance is never activated, so loading and saving have to work without audio
    // running.
    ASSERT_TRUE (second.plugin.state->load (second.plugin.plugin, &in));
    // There is no waiting here: a save straight after the load must already return the loaded
    // tree, whether or not the processor has applied it yet.
    EXPECT_TRUE (treeOf (second.save()).isEquivalentTo (tree));

    MemoryStreams cut;
    // Shrinking the copy keeps its front half, so the stream begins like a valid one and then ends
    // too early. The load must report failure, and the save below must still give the tree from
    // the earlier load.
    cut.bytes = framed.bytes;
    cut.bytes.setSize (framed.bytes.getSize() / 2);
    auto cutIn = cut.in();
    EXPECT_FALSE (second.plugin.state->load (second.plugin.plugin, &cutIn));
    EXPECT_TRUE (treeOf (second.save()).isEquivalentTo (tree));
}
TEST (ClapZarpoModules, EachVariantMakesItsProcessorActivatesProcessesAndGoesAway)
{
    struct Case { const char* file; const char* id; };
    const Case cases[] = {
        { ZARPO_CLAP_FX_MODULE, "com.quillmarsh.zarpo.fx" },
        { ZARPO_CLAP_INSTRUMENT_MODULE, "com.quillmarsh.zarpo.instrument" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // The parts are made one by one instead of through ZarpoInstance, so that a module that
        // fails to open is reported before a plug-in is asked of it.
        ClapModule module (c.file);
        ASSERT_NE (module.factory, nullptr);
        RawHost host;
        RawPlugin plugin (module, host, c.id);
        ASSERT_TRUE (plugin.initialised);
        ASSERT_TRUE (plugin.activate (48000.0, 256));
        InputEvents in;
        OutputEvents out;
        // The output buffer starts out empty and gets its size only from the process helper, which
        // assigns its own stereo block to it.
        juce::AudioBuffer<float> input (2, 256), output;
        input.clear();
        EXPECT_EQ (plugin.process (256, in, out, nullptr, &input, &output), CLAP_PROCESS_CONTINUE);
        EXPECT_EQ (output.getNumSamples(), 256);
    }
}

TEST (ClapZarpoModules, AHostPlayingAt100BpmSetsTheProjectTempoOnlyWhileHostSyncIsOn)
{
    ZarpoInstance z (false);
    ASSERT_TRUE (z.plugin.initialised);
    ASSERT_TRUE (z.plugin.activate (48000.0, 256));
    clap_event_transport_t t {};
    // The transport is not pushed into an event list; it is handed to each process call as a
    // pointer, so later changes to t take effect from the next block.
    t.header = { (uint32_t) sizeof (t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0 };
    t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE
              | CLAP_TRANSPORT_HAS_TIME_SIGNATURE | CLAP_TRANSPORT_IS_PLAYING;
    t.tempo = 100.0;
    t.tsig_num = 4;
    t.tsig_denom = 4;
    // One block at 100 BPM is about 0.0089 beats. Only this small step is added per call, so the
    // song position runs on evenly like that of a playing host.
    const auto beatsPerBlock = 256.0 / 48000.0 * t.tempo / 60.0;

    // Blocks go on until the processor's own thread has built the project, followed the host
    // and refreshed the state it hands out.
    InputEvents none;
    OutputEvents out;
    // Each round plays one block before it looks at the state, since the host's tempo is only
    // visible to the plug-in inside a process call. The result is false when 30 seconds pass
    // without the wanted state.
    auto playUntil = [&] (const std::function<bool (const juce::ValueTree&)>& done)
    {
        const auto limit = juce::Time::getMillisecondCounter() + 30000;
        while (juce::Time::getMillisecondCounter() < limit)
        {
            z.plugin.process (256, none, out, &t);
            t.song_pos_beats += (int64_t) (beatsPerBlock * (double) CLAP_BEATTIME_FACTOR);
            if (const auto tree = treeOf (z.save()); tree.hasType ("ZarpoProject") && done (tree))
                return true;
            juce::Thread::sleep (5);
        }
        return false;
    };
    EXPECT_TRUE (playUntil ([] (const juce::ValueTree& tree) { return std::abs ((double) tree["tempo"] - 100.0) < 0.01; }));

    // Host sync off: a host at 140 BPM no longer moves the project.
    InputEvents off;
    // The switch goes in with a block still at 100 BPM, and the transport rises to 140 only
    // afterwards. The other way round, the project could rightly follow 140 while sync was still
    // on.
    off.add (valueEvent (zarpo::clapwrap::stableParameterId ("hostSync"), 0.0));
    z.plugin.process (256, off, out, &t);
    t.tempo = 140.0;
    // A state without the property counts as still synced, so the wait ends only when the state
    // plainly says that sync is off. The blocks played meanwhile already carry 140 BPM, which
    // gives the project a chance to move if it still followed.
    EXPECT_TRUE (playUntil ([] (const juce::ValueTree& tree) { return ! (bool) tree.getProperty ("hostSyncEnabled", true); }));
    EXPECT_NEAR ((double) treeOf (z.save())["tempo"], 100.0, 0.01);
}

TEST (ClapZarpoModules, MacroOneMeetsTheFirstMacroKnobSourceBothWays)
{
    // A project with one macro-knob source, made from a fresh instance's own saved state
    ZarpoInstance first (false);
    ASSERT_TRUE (first.plugin.initialised);
    ASSERT_TRUE (first.plugin.activate (48000.0, 256));
    juce::ValueTree tree;
    const auto limit = juce::Time::getMillisecondCounter() + 30000;
    while (! (tree = treeOf (first.save())).hasType ("ZarpoProject") && juce::Time::getMillisecondCounter() < limit)
        juce::Thread::sleep (20);
    ASSERT_TRUE (tree.hasType ("ZarpoProject"));
    // Looking up a child of an invalid tree gives another invalid tree, so the one check below
    // covers both names.
    auto sources = tree.getChildWithName ("ModulationMatrix").getChildWithName ("Sources");
    ASSERT_TRUE (sources.isValid());
    juce::ValueTree macro ("ModSource");
    macro.setProperty ("sourceType", "MacroKnob", nullptr);
    macro.setProperty ("id", juce::Uuid().toString(), nullptr);
    macro.setProperty ("name", "Macro", nullptr);
    macro.setProperty ("value", 0.0, nullptr);
    // A ValueTree is a handle to shared data, so macro remains the very node inside tree. Setting
    // its value further down therefore changes what tree writes out.
    sources.appendChild (macro, nullptr);
    tree.removeChild (tree.getChildWithName ("APVTS"), nullptr);   // the parameters keep their values

    ZarpoInstance z (false);
    ASSERT_TRUE (z.plugin.initialised);
    ASSERT_TRUE (z.plugin.activate (48000.0, 256));
    juce::MemoryBlock payload;
    {
        juce::MemoryOutputStream stream (payload, false);
        tree.writeToStream (stream);
    }
    MemoryStreams framed;
    auto out = framed.out();
    ASSERT_TRUE (zarpo::clapwrap::statestream::write (payload, out));
    auto in = framed.in();
    ASSERT_TRUE (z.plugin.state->load (z.plugin.plugin, &in));

    const auto macroId = zarpo::clapwrap::stableParameterId ("macro1");
    // The value comes from the first macro-knob source in the saved state. Without such a source
    // the result is -1, which cannot be mistaken for either value used here, so a wait goes on
    // until the project has been applied.
    auto sourceValue = [&z]
    {
        const auto state = treeOf (z.save());
        for (const auto& s : state.getChildWithName ("ModulationMatrix").getChildWithName ("Sources"))
            if (s["sourceType"].toString() == "MacroKnob")
                return (double) s["value"];
        return -1.0;
    };
    std::vector<std::vector<char>> sent;   // what the plug-in sent for macro 1, in order
    // The given events go in with the first block only and later blocks carry none, so a host
    // value is sent exactly once. Inside the lambda, first means these events and not the instance
    // above.
    auto playUntil = [&] (InputEvents& first, const std::function<bool()>& done)
    {
        InputEvents none;
        auto* events = &first;
        const auto until = juce::Time::getMillisecondCounter() + 30000;
        while (juce::Time::getMillisecondCounter() < until)
        {
            OutputEvents output;
            z.plugin.process (256, *events, output);
            events = &none;
            for (const auto& e : output.events)
            {
                // The event's type is read from the common header before the bytes are viewed as a
                // value or a gesture, because only those kinds have the parameter id where it is
                // read.
                const auto& header = *reinterpret_cast<const clap_event_header_t*> (e.data());
                const bool forMacro = (header.type == CLAP_EVENT_PARAM_VALUE && reinterpret_cast<const clap_event_param_value_t&> (header).param_id == macroId)
                                      || ((header.type == CLAP_EVENT_PARAM_GESTURE_BEGIN || header.type == CLAP_EVENT_PARAM_GESTURE_END)
                                          && reinterpret_cast<const clap_event_param_gesture_t&> (header).param_id == macroId);
                if (forMacro)
                    sent.push_back (e);
            }
            if (done())
                return true;
            juce::Thread::sleep (5);
        }
        return false;
    };

    // The host's value reaches the source and is not sent back.
    InputEvents hostValue;
    // The list of sent events is gathered over every block of this wait, so an echo in any of them
    // makes the check for emptiness fail.
    hostValue.add (valueEvent (macroId, 0.4));
    EXPECT_TRUE (playUntil (hostValue, [&] { return std::abs (sourceValue() - 0.4) < 1e-6; }));
    EXPECT_TRUE (sent.empty());

    // The project moves the source (a restored state with the same source at 0.7): the host gets
    // one value between a gesture's begin and end.
    macro.setProperty ("value", 0.7, nullptr);
    // The tree already holds 0.7 through the shared macro node, so it only has to be written out
    // again.
    payload.reset();
    {
        juce::MemoryOutputStream stream (payload, false);
        tree.writeToStream (stream);
    }
    MemoryStreams moved;
    auto movedOut = moved.out();
    ASSERT_TRUE (zarpo::clapwrap::statestream::write (payload, movedOut));
    auto movedIn = moved.in();
    ASSERT_TRUE (z.plugin.state->load (z.plugin.plugin, &movedIn));
    InputEvents none;
    // The wait ends on the gesture's end and not on the value, so the whole sequence has been
    // collected before it is counted. The test for an empty list must come first, as back() needs
    // an element.
    EXPECT_TRUE (playUntil (none, [&] { return ! sent.empty() && reinterpret_cast<const clap_event_header_t*> (sent.back().data())->type
                                                                   == CLAP_EVENT_PARAM_GESTURE_END; }));
    // Exactly three events are allowed: begin, one value, end. A value sent twice or a second
    // gesture within the wait would raise the count, and the fatal check protects the indexing
    // below.
    ASSERT_EQ (sent.size(), 3u);
    EXPECT_EQ (reinterpret_cast<const clap_event_header_t*> (sent[0].data())->type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ (reinterpret_cast<const clap_event_header_t*> (sent[1].data())->type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_NEAR (reinterpret_cast<const clap_event_param_value_t*> (sent[1].data())->value, 0.7, 1e-6);
}

TEST (ClapZarpoModules, AnEffectStatePassesASineDelayedByTheLatency)
{
    constexpr double rate = 48000.0;
    for (const uint32_t block : { 256u, 512u })
    {
        SCOPED_TRACE (block);
        // A fresh effect's project (its Audio Input wired to the Mixer), the mastering chain bypassed
        ZarpoInstance fresh (false);
        ASSERT_TRUE (fresh.plugin.initialised);
        ASSERT_TRUE (fresh.plugin.activate (rate, block));
        juce::ValueTree tree;
        // This one deadline covers the whole pass for a block size: the wait for the project, the
        // wait for sound and the wait for the restart request share the same 30 seconds.
        const auto limit = juce::Time::getMillisecondCounter() + 30000;
        while (! (tree = treeOf (fresh.save())).hasType ("ZarpoProject") && juce::Time::getMillisecondCounter() < limit)
            juce::Thread::sleep (20);
        ASSERT_TRUE (tree.hasType ("ZarpoProject"));
        int bypassed = 0;
        // The lambda is held in a std::function so that it can call itself for the children. The
        // tree passed by value is a handle to the same node, so the change lands in tree itself.
        std::function<void (juce::ValueTree)> bypass = [&] (juce::ValueTree t)
        {
            if (t["type"].toString() == "zarpo_mastering_chain")
            {
                t.setProperty ("enabled", false, nullptr);
                ++bypassed;
            }
            for (auto child : t)
                bypass (child);
        };
        bypass (tree);
        // At least one node must have been switched off; otherwise the look-ahead would remain and
        // the latency expected below would be wrong.
        ASSERT_NE (bypassed, 0);
        juce::MemoryBlock payload;
        {
            juce::MemoryOutputStream stream (payload, false);
            tree.writeToStream (stream);
        }
        MemoryStreams framed;
        auto framedOut = framed.out();
        ASSERT_TRUE (zarpo::clapwrap::statestream::write (payload, framedOut));

        ZarpoInstance z (false);
        ASSERT_TRUE (z.plugin.initialised);
        auto in = framed.in();
        // The state is loaded before activation here, so the instance starts with the restored
        // project already handed over.
        ASSERT_TRUE (z.plugin.state->load (z.plugin.plugin, &in));
        ASSERT_TRUE (z.plugin.activate (rate, block));
        auto latency = (size_t) z.plugin.latency->get (z.plugin.plugin);

        // Blocks of one running sine go in until the processor's own thread has applied the state
        // and the sine comes out; a few more blocks are then compared sample by sample.
        std::vector<float> sent, received;
        // The sine's phase comes from the number of samples sent so far, so it runs on without a
        // jump between blocks: the second block of 256 starts at sample 256. Both vectors grow by
        // one block per call, which keeps input and output on the same index.
        auto playBlock = [&]
        {
            juce::AudioBuffer<float> input (2, (int) block), output;
            for (uint32_t i = 0; i < block; ++i)
            {
                const auto v = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * (double) sent.size() / rate);
                sent.push_back (v);
                input.setSample (0, (int) i, v);
                input.setSample (1, (int) i, v);
            }
            InputEvents none;
            OutputEvents out;
            z.plugin.process (block, none, out, nullptr, &input, &output);
            for (uint32_t i = 0; i < block; ++i)
                received.push_back (output.getSample (0, (int) i));
            // The magnitude covers both output channels, while only the left one is recorded for
            // the comparison.
            return output.getMagnitude (0, (int) block) > 0.0f;
        };
        bool sounding = false;
        while (! sounding && juce::Time::getMillisecondCounter() < limit)
        {
            sounding = playBlock();
            juce::Thread::sleep (2);
        }
        ASSERT_TRUE (sounding) << "the effect passes no audio";
        // With the chain off there is no look-ahead: once the state is in, the host is asked to
        // restart, and the latency it then reads is the block alone.
        while (z.host.restartRequests.load() == 0 && juce::Time::getMillisecondCounter() < limit)
            juce::Thread::sleep (2);
        // A request is enough here: this host only counts it and does not restart the plug-in.
        EXPECT_GT (z.host.restartRequests.load(), 0);
        latency = (size_t) z.plugin.latency->get (z.plugin.plugin);
        EXPECT_EQ (latency, (size_t) block);
        // The first of the six extra blocks is skipped, leaving five to compare, which is 1280
        // samples at a block of 256. At least one block has been received before, so n starts at
        // two blocks or later and n minus a latency of one block stays inside the vector.
        const auto from = received.size() + block;
        for (int extra = 0; extra < 6; ++extra)
            playBlock();
        // The track's pan is equal power: in the centre each side carries the sine at 1/sqrt 2.
        const auto centre = std::sqrt (0.5f);
        // The largest error and its position are kept, so that a failure names the worst sample
        // instead of reporting thousands. With an input peak of 0.5, the expected output peak is
        // about 0.354.
        float worst = 0.0f;
        size_t worstAt = 0;
        for (size_t n = from; n < received.size(); ++n)
            if (const auto d = std::abs (received[n] - centre * sent[n - latency]); d > worst)
            {
                worst = d;
                worstAt = n;
            }
        EXPECT_LT (worst, 1.0e-3f) << "at sample " << worstAt << ": " << received[worstAt] << " for " << centre * sent[worstAt - latency];
    }
}

TEST (ClapZarpoModules, AnInstrumentStateTurnsHostNotesIntoSoundAndSendsThemBack)
{
    // A fresh instrument's project (its MIDI Input and the Mixer) with a built-in synth between
    // them, on a track of its own into the master, and a MIDI Output on the host after the MIDI Input.
    ZarpoInstance fresh (true);
    ASSERT_TRUE (fresh.plugin.initialised);
    ASSERT_TRUE (fresh.plugin.activate (48000.0, 256));
    juce::ValueTree tree;
    const auto limit = juce::Time::getMillisecondCounter() + 30000;
    while (! (tree = treeOf (fresh.save())).hasType ("ZarpoProject") && juce::Time::getMillisecondCounter() < limit)
        juce::Thread::sleep (20);
    ASSERT_TRUE (tree.hasType ("ZarpoProject"));
    auto nodes = tree.getChildWithName ("Nodes");
    auto mixer = nodes.getChildWithProperty ("type", 5);
    auto keys = nodes.getChildWithProperty ("type", 11);
    auto edit = tree.getChildWithName ("EDIT");
    auto master = edit.getChildWithProperty ("name", "~Master");
    ASSERT_TRUE (mixer.isValid() && keys.isValid() && master.isValid());

    // Builds one connection entry, which is stored with the sending node and names the receiving
    // node by id. Both ends use port 0.
    auto output = [] (const juce::String& target)
    {
        juce::ValueTree o ("Output");
        o.setProperty ("targetId", target, nullptr);
        o.setProperty ("sourcePort", 0, nullptr);
        o.setProperty ("targetPort", 0, nullptr);
        return o;
    };
    // This id ties three places together: the synth's node, the connection from the keys node and
    // the nodeId of the track. All of them must carry the same text.
    const auto synthId = juce::Uuid().toDashedString().removeCharacters ("-");
    juce::ValueTree synth ("CompositionNode");
    synth.setProperty ("type", 4, nullptr);
    synth.setProperty ("id", synthId, nullptr);
    synth.setProperty ("name", "Pravino", nullptr);
    synth.setProperty ("posX", 500.0, nullptr);
    synth.setProperty ("posY", 150.0, nullptr);
    synth.setProperty ("ratioNum", 1, nullptr);
    synth.setProperty ("ratioDen", 1, nullptr);
    synth.setProperty ("nodeType", "Plugin", nullptr);
    synth.setProperty ("pluginIdentifier", "4osc", nullptr);
    synth.setProperty ("internalType", "pravino", nullptr);
    synth.appendChild (juce::ValueTree ("Parameters"), nullptr);
    juce::ValueTree synthOut ("Connections");
    synthOut.appendChild (output (mixer["id"].toString()), nullptr);
    synth.appendChild (synthOut, nullptr);
    nodes.appendChild (synth, nullptr);
    // Both connections leaving the keys node, to the synth and to the host output, are added to
    // this one list, so the same notes go two ways.
    auto keysOut = keys.getChildWithName ("Connections");
    ASSERT_TRUE (keysOut.isValid());
    keysOut.appendChild (output (synthId), nullptr);
    // and the notes back to the host through a MIDI Output on the host
    const auto hostOutId = juce::Uuid().toDashedString().removeCharacters ("-");
    juce::ValueTree hostOut ("CompositionNode");
    hostOut.setProperty ("type", 10, nullptr);
    hostOut.setProperty ("id", hostOutId, nullptr);
    hostOut.setProperty ("name", "Host (DAW)", nullptr);
    hostOut.setProperty ("posX", 500.0, nullptr);
    hostOut.setProperty ("posY", 350.0, nullptr);
    hostOut.setProperty ("ratioNum", 1, nullptr);
    hostOut.setProperty ("ratioDen", 1, nullptr);
    hostOut.setProperty ("deviceIdentifier", "#host", nullptr);
    hostOut.setProperty ("midiChannel", 0, nullptr);
    hostOut.appendChild (juce::ValueTree ("Parameters"), nullptr);
    hostOut.appendChild (juce::ValueTree ("Connections"), nullptr);
    nodes.appendChild (hostOut, nullptr);
    keysOut.appendChild (output (hostOutId), nullptr);

    // Ids in the edit are handed out by hand from its own counter. If nextID is 1010, the track
    // gets 1010, its three plugins 1011 to 1013, and the counter moves on to 1014, so that nothing
    // made later reuses one of them.
    const int next = edit["nextID"];
    juce::ValueTree track ("TRACK");
    track.setProperty ("name", "Pravino", nullptr);
    track.setProperty ("mute", "0", nullptr);
    track.setProperty ("output", "track:" + master["id"].toString(), nullptr);
    track.setProperty ("id", next, nullptr);
    track.setProperty ("nodeId", synthId, nullptr);
    // The first pair is spelled out with its type so that the compiler can deduce the list; the
    // other two follow from it. The order of the pairs is the order of the plugins on the track.
    for (const auto& [type, offset] : { std::pair<const char*, int> { "4osc", 1 }, { "volume", 2 }, { "level", 3 } })
    {
        juce::ValueTree plugin ("PLUGIN");
        plugin.setProperty ("type", type, nullptr);
        plugin.setProperty ("id", next + offset, nullptr);
        track.appendChild (plugin, nullptr);
    }
    edit.appendChild (track, nullptr);
    edit.setProperty ("nextID", next + 4, nullptr);
    tree.removeChild (tree.getChildWithName ("APVTS"), nullptr);

    juce::MemoryBlock payload;
    {
        juce::MemoryOutputStream stream (payload, false);
        tree.writeToStream (stream);
    }
    MemoryStreams framed;
    auto framedOut = framed.out();
    ASSERT_TRUE (zarpo::clapwrap::statestream::write (payload, framedOut));
    ZarpoInstance z (true);
    ASSERT_TRUE (z.plugin.initialised);
    auto in = framed.in();
    ASSERT_TRUE (z.plugin.state->load (z.plugin.plugin, &in));
    ASSERT_TRUE (z.plugin.activate (48000.0, 256));

    // Silence until a note comes: then the synth sounds. A note starts in every block, so one
    // played before the state is applied does not leave the rest silent.
    struct Case { const char* what; bool note; };
    // The silent case has to come first, since a synth that has just played could still be ringing
    // out.
    for (const auto& c : { Case { "no note", false }, Case { "a note", true } })
    {
        SCOPED_TRACE (c.what);
        bool sounding = false;
        // Silence can only be shown by waiting the time out, so that case always runs its full 500
        // ms. The case with notes stops at the first audible block and uses the 30 seconds only as
        // a limit.
        const auto until = juce::Time::getMillisecondCounter() + (c.note ? 30000u : 500u);
        while (! sounding && juce::Time::getMillisecondCounter() < until)
        {
            InputEvents notes;
            if (c.note)
            {
                // The note starts at sample 10 and ends at sample 200 of the same block, so no key
                // stays held when the loop ends.
                notes.add (noteEvent (CLAP_EVENT_NOTE_ON, 10, 0, 60, 0.8));
                notes.add (noteEvent (CLAP_EVENT_NOTE_OFF, 200, 0, 60, 0.0));
            }
            OutputEvents out;
            juce::AudioBuffer<float> silence (2, 256), sound;
            silence.clear();
            z.plugin.process (256, notes, out, nullptr, &silence, &sound);
            sounding = sound.getMagnitude (0, 0, 256) > 1.0e-4f || sound.getMagnitude (1, 0, 256) > 1.0e-4f;
            juce::Thread::sleep (2);
        }
        EXPECT_EQ (sounding, c.note);
    }

    // Two notes of one block also leave through the MIDI Output on the host, in their order.
    {
        // Both notes go in with one block, and empty blocks follow until they have come back or
        // the time is up. Keys 64 and 67 differ from the 60 played above, so late events from the
        // earlier loop can be told apart.
        InputEvents notes;
        notes.add (noteEvent (CLAP_EVENT_NOTE_ON, 10, 0, 64, 0.8));
        notes.add (noteEvent (CLAP_EVENT_NOTE_ON, 200, 0, 67, 0.8));
        InputEvents none;
        auto* events = &notes;
        std::vector<int> keysBack;
        const auto until = juce::Time::getMillisecondCounter() + 30000;
        while (keysBack.size() < 2 && juce::Time::getMillisecondCounter() < until)
        {
            OutputEvents out;
            z.plugin.process (256, *events, out);
            events = &none;
            // Masking the status byte ignores the channel: 0x90 and 0x93 both count as note-on. A
            // note-on with velocity 0 means note-off in MIDI and is left out, as is key 60 from
            // the loop before.
            for (size_t i = 0; i < out.events.size(); ++i)
                if (out.header (i).type == CLAP_EVENT_MIDI)
                    if (const auto& m = out.as<clap_event_midi_t> (i); (m.data[0] & 0xf0) == 0x90 && m.data[2] > 0 && m.data[1] != 60)
                        keysBack.push_back (m.data[1]);
            juce::Thread::sleep (5);
        }
        EXPECT_EQ (keysBack, (std::vector<int> { 64, 67 }));
    }
}


TEST (ClapZarpoModules, BindingsLiveWithTheProjectAndADamagedStateIsRefusedWhole)
{
    ZarpoInstance first (false);
    ASSERT_TRUE (first.plugin.initialised);
    ASSERT_TRUE (first.plugin.activate (48000.0, 256));
    auto tree = firstProjectState (first, [] (const juce::ValueTree&) { return true; });
    ASSERT_TRUE (tree.hasType ("ZarpoProject"));
    // Bindings the fresh project may already have are removed first, so that the single child
    // expected after the round trip can only be this one.
    tree.removeChild (tree.getChildWithName ("MidiCCBindings"), nullptr);
    juce::ValueTree bindings ("MidiCCBindings");
    juce::ValueTree binding ("Binding");
    binding.setProperty ("ccNumber", 21, nullptr);
    binding.setProperty ("channel", 3, nullptr);
    binding.setProperty ("targetType", "macro_knob", nullptr);
    binding.setProperty ("targetId", "m1", nullptr);
    binding.setProperty ("displayName", "Macro 1", nullptr);
    bindings.appendChild (binding, nullptr);
    tree.appendChild (bindings, nullptr);
    // An unusual tempo serves as a second marker that the restored project, and not a fresh one,
    // is being read.
    tree.setProperty ("tempo", 77.0, nullptr);
    // Without its parameters the state shows when it has been applied: a save then has them again.
    tree.removeChild (tree.getChildWithName ("APVTS"), nullptr);

    // Restored into an instance that never had an editor, and saved again once applied
    ZarpoInstance z (false);
    ASSERT_TRUE (z.plugin.initialised);
    ASSERT_TRUE (z.plugin.activate (48000.0, 256));
    // The stream object is kept in a variable because the reading stream made from it points back
    // at it and is used during the load.
    auto restoredStream = streamOf (tree);
    auto in = restoredStream.in();
    ASSERT_TRUE (z.plugin.state->load (z.plugin.plugin, &in));
    // The save directly after a load may still be the loaded tree without its parameters, so the
    // wait lasts until APVTS is back.
    const auto applied = firstProjectState (z, [] (const juce::ValueTree& t) { return t.getChildWithName ("APVTS").isValid(); });
    ASSERT_TRUE (applied.getChildWithName ("APVTS").isValid());
    EXPECT_DOUBLE_EQ ((double) applied["tempo"], 77.0);
    const auto saved = applied.getChildWithName ("MidiCCBindings");
    ASSERT_EQ (saved.getNumChildren(), 1) << applied.toXmlString();
    EXPECT_TRUE (saved.getChild (0).isEquivalentTo (binding)) << saved.toXmlString();

    // A few flipped bytes anywhere in the processor's state: refused, the project stays.
    MemoryStreams good;
    auto goodOut = good.out();
    ASSERT_TRUE (z.plugin.state->save (z.plugin.plugin, &goodOut));
    // The copy keeps the caller's tree untouched. The child dropped is simply the last one,
    // whatever its type, so the comparison below covers the root's properties and all the children
    // before it.
    const auto withoutEdit = [] (juce::ValueTree t)
    {
        t = t.createCopy();
        t.removeChild (t.getNumChildren() - 1, nullptr);
        return t;
    };
    for (const double where : { 0.1, 0.5, 0.9 })
    {
        SCOPED_TRACE (where);
        MemoryStreams damaged;
        damaged.bytes = good.bytes;
        auto* bytes = static_cast<juce::uint8*> (damaged.bytes.getData());
        // The first 12 bytes, the stream's frame, are left alone so that the damage falls into the
        // payload. For a stream of 1012 bytes the three places are 112, 512 and 912.
        const auto at = 12 + (size_t) ((double) (damaged.bytes.getSize() - 12) * where);
        // XOR with a value other than zero changes every byte it touches, so the three bytes are
        // sure to differ from the good ones.
        for (size_t i = 0; i < 3; ++i)
            bytes[at + i] ^= 0x5a;
        auto damagedIn = damaged.in();
        EXPECT_FALSE (z.plugin.state->load (z.plugin.plugin, &damagedIn));
        juce::Thread::sleep (100);   // a state that had been taken would be applied by now
        const auto after = treeOf (z.save());
        EXPECT_TRUE (withoutEdit (after).isEquivalentTo (withoutEdit (applied))) << after.toXmlString();
    }
}
} // namespace zarpo::testing::clap

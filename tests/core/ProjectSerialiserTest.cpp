/*
 * Checks that a project written to disk can be read back, and that files which are refused,
 * damaged, old or interrupted in the middle of a save do no harm. Most tests build a project in a
 * temporary home folder, save it or write a hand-made text, load that into the same or a second
 * project, and compare what comes out. The edit (tracks and plug-ins) and the model (nodes,
 * scenes, bindings and so on) are stored in one file but travel separately: getState gives the
 * model alone, and appendEditStateTo adds the edit to it. The microtuning manager and the logger
 * are shared by the whole process, so tests that touch them put the tuning back or look only at
 * the new part of the log. The two tests near the end about a killed save belong together, one
 * being the child process of the other.
 */
#include "core/ProjectSerialiser.h"

#include "audio/MasteringChainPlugin.h"
#include "audio/Metronome.h"
#include "audio/ZarpoPluginTypes.h"
#include "composition/CompositionNode.h"
#include "composition/MidiOutputNode.h"
#include "composition/MixerNode.h"
#include "composition/OscInputNode.h"
#include "composition/OscOutputNode.h"
#include "composition/Pattern.h"
#include "composition/PluginNode.h"
#include "composition/SongArrangement.h"
#include "core/Logger.h"
#include "core/MTSManager.h"
#include "core/MidiCCBindingManager.h"
#include "core/OscService.h"
#include "core/ZarpoProject.h"
#include "engine/Edit.h"
#include "engine/Engine.h"
#include "engine/plugins/BuiltInPluginTypes.h"
#include "modulation/LFOSource.h"
#include "support/HandDrivenProject.h"
#include "support/MessageLoop.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/StandardErrorCapture.h"
#include "support/TempHome.h"
#include "support/TuningFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <random>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>

namespace zarpo
{
namespace
{
using testing::StandardErrorCapture;

/** A project on a headless engine with every built-in plug-in type, its clock driven by hand. */
struct FileProject
{
    // Members are built in this order and destroyed in reverse, so the home folder is there before
    // the engine starts and remains until engine and project are gone.
    testing::TempHome home;
    engine::Engine engine { "ZarpoTest", nullptr, std::make_unique<testing::HeadlessBehaviour>() };
    std::unique_ptr<ZarpoProject> project;

    // The plug-in types are registered before the project is made, because the project already has
    // an edit when this constructor ends. The clock environment is moved in and can be replaced by
    // a test that wants a real timer.
    explicit FileProject (PolyrhythmClock::Environment clock = testing::handDrivenClock())
    {
        engine::registerBuiltInInstrumentsAndEffects (engine.getPluginManager());
        registerZarpoPluginTypes (engine.getPluginManager());
        project = std::make_unique<ZarpoProject> (engine, std::move (clock));
    }

    // The project goes while engine and home still exist. A test may already have reset the
    // pointer to check what destruction does; resetting it again then has no effect.
    ~FileProject() { project.reset(); }

    juce::File file (const juce::String& name) const { return home.getFolder().getChildFile (name); }

    /** The text as a file in the home folder. */
    juce::File write (const juce::String& name, const juce::String& text) const
    {
        auto f = file (name);
        // Writes UTF-8 without a byte-order mark. The null line ending keeps the text's own line
        // breaks instead of turning them into CRLF.
        f.replaceWithText (text, false, false, nullptr);
        return f;
    }

    ZarpoProject& operator*() { return *project; }
    ZarpoProject* operator->() { return project.get(); }
};

// Both arguments are pasted in unescaped, so the caller has to pass complete attributes with their
// quotes, such as tempo="80", and well-formed child elements, unless a broken file is what the
// test wants. The root has no schemaVersion unless the caller gives one.
juce::String projectText (const juce::String& attributes, const juce::String& children = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZarpoProject " + attributes + ">" + children + "</ZarpoProject>\n";
}

/** What a refused load must leave as it was. */
struct Fingerprint
{
    // Compared by address and never followed, so an edit rebuilt with equal content does not pass
    // for the old one.
    engine::Edit* edit = nullptr;
    size_t numNodes = 0;
    double tempo = 0.0;

    explicit Fingerprint (ZarpoProject& p) : edit (p.getEdit()), numNodes (p.getNodes().size()), tempo (p.getTempo()) {}
    // The tempo is compared exactly on purpose: a refused load must not write it at all, so there
    // is no rounding to allow for.
    bool operator== (const Fingerprint& o) const { return edit == o.edit && numNodes == o.numNodes && tempo == o.tempo; }
};

/** Runs a command line and answers its standard output; empty when it failed. */
juce::String run (const juce::StringArray& args)
{
    juce::ChildProcess process;
    if (! process.start (args))
        return {};
    // The output is read to its end before the exit code is asked for; a child whose pipe filled
    // up unread would otherwise stall and never exit.
    const auto out = process.readAllProcessOutput();
    return process.getExitCode() == 0 ? out : juce::String();
}

// Looks at one absolute path and does not search PATH. Callers use it to leave out checks, or skip
// a test, on machines without the tool.
bool haveTool (const char* path)
{
    return juce::File (path).existsAsFile();
}

/** A capture MIDI device that counts how many of its kind are open. */
struct OpenDevices
{
    // Devices alive at this moment. The counters are shared pointers because the factory, the node
    // openers and the devices each keep a copy, which stays valid whatever is destroyed first.
    std::shared_ptr<int> open = std::make_shared<int> (0);
    // Grows with every call of an opener and never falls. It tells a device opened once from one
    // that was opened, closed and opened again, which the count of open devices cannot show.
    std::shared_ptr<int> opened = std::make_shared<int> (0);

    class Device final : public MidiOutputDevice
    {
    public:
        // The count follows the object's lifetime: up by one here, down by one in the destructor,
        // so a node that lets go of its device shows up at once.
        explicit Device (std::shared_ptr<int> counter) : count (std::move (counter)) { ++*count; }
        ~Device() override { --*count; }
        void sendMessageNow (const juce::MidiMessage&) override {}

    private:
        std::shared_ptr<int> count;
    };

    /** Builds nodes as the program does, with MIDI output nodes opening capture devices. */
    ProjectSerialiser::NodeFactory factory() const
    {
        // Captures the two pointers and not this, so the returned factory may outlive the
        // OpenDevices object.
        return [open = open, opened = opened] (const juce::ValueTree& tree) -> std::unique_ptr<CompositionNode>
        {
            // A tree without a type reads as -1 and goes to the ordinary factory, as do all kinds
            // other than MIDI output.
            if ((int) tree.getProperty ("type", -1) != (int) CompositionNode::Type::MidiOutput)
                return CompositionNode::createFromState (tree);
            auto node = std::make_unique<MidiOutputNode>();
            // The opener is put in place before setState, so that whatever device the restored
            // state asks for is opened through it and never through the system.
            node->deviceOpener = [open, opened] (const juce::String&)
            {
                ++*opened;
                return std::make_unique<Device> (open);
            };
            node->setState (tree);
            return node;
        };
    }
};

/** The type number of a node kind only the tests know, whose reader fails. */
constexpr int failingType = 99;

/** The file's inode: every save that lands is a new file in the target's place. */
ino_t inodeOf (const juce::File& file)
{
    struct stat info {};
    // Zero stands for a file that is not there, so callers waiting for a save must rule it out as
    // well as the previous number.
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : 0;
}
} // namespace

//==============================================================================
TEST (ProjectSerialiser, SavedFileIsWellFormedUtf8WithCrlfAndTheMarkedEdit)
{
    FileProject p;
    p->addNode (std::make_unique<MixerNode>());
    p->addNode (std::make_unique<Pattern>());
    // The literal is split after \x9f because a hex escape takes in every hex digit that follows,
    // and the letter e is one. The text holds two-byte and three-byte characters as well as
    // quotes, angle brackets and an ampersand, which XML has to escape.
    p->setProjectDetails (juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e \xe2\x80\x93 a song \"with\" <marks> & more"));
    p->ensureMasterTrack();
    const auto file = p.file ("song.zpi");
    ASSERT_TRUE (p->saveToFile (file));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();
    // Read as unsigned bytes: where plain char is signed, a byte such as 0xEF is negative and
    // would never equal the constant.
    const auto* raw = static_cast<const unsigned char*> (bytes.getData());
    // An assertion and not an expectation, because the next check reads the first three bytes.
    ASSERT_GT (bytes.getSize(), 3u);
    EXPECT_FALSE (raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF) << "byte-order mark";
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text.substring (0, 60);
    // Each line feed needs a carriage return directly before it; i > 0 keeps a line feed at the
    // very start from looking at index -1. In "a\r\n" the line feed is at 2 and the character at 1
    // passes. The first bare one ends the test.
    for (int i = 0; i < text.length(); ++i)
        if (text[i] == '\n')
        {
            ASSERT_TRUE (i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
        }
    {
        // Text beyond ASCII and the XML marks come back as they were.
        FileProject q;
        ASSERT_TRUE (q->loadFromFile (file));
        EXPECT_EQ (q->getProjectDetails(), p->getProjectDetails());
    }

    if (haveTool ("/usr/bin/file"))
    {
        const auto kind = run ({ "/usr/bin/file", "-b", file.getFullPathName() });
        EXPECT_TRUE (kind.contains ("CRLF")) << kind;
        EXPECT_FALSE (kind.contains ("BOM")) << kind;
    }
    // The checks above have already run by now; skipping leaves out only the ones below, and an
    // earlier failure still counts as a failure.
    if (! haveTool ("/usr/bin/xmllint") || ! haveTool ("/usr/bin/xmlstarlet"))
        GTEST_SKIP() << "libxml2-utils and xmlstarlet are not installed";

    // The process is driven directly and not through run, which would throw away the output on a
    // failing exit code, and that output is the message wanted here.
    juce::ChildProcess lint;
    ASSERT_TRUE (lint.start (juce::StringArray { "/usr/bin/xmllint", "--noout", file.getFullPathName() }));
    const auto lintOutput = lint.readAllProcessOutput();
    EXPECT_EQ (lint.getExitCode(), 0u) << lintOutput;

    EXPECT_EQ (run ({ "/usr/bin/xmlstarlet", "sel", "-t", "-v", "/ZarpoProject/@schemaVersion", file.getFullPathName() }).trim(), "1");
    EXPECT_EQ (run ({ "/usr/bin/xmlstarlet", "sel", "-t", "-v", "count(/ZarpoProject/EDIT[@zarpoEditMarker='1'])",
                      file.getFullPathName() }).trim(),
               "1");
    // The edit has to be the last child of the root, after all the children of the model.
    EXPECT_EQ (run ({ "/usr/bin/xmlstarlet", "sel", "-t", "-v", "name(/ZarpoProject/*[last()])", file.getFullPathName() }).trim(),
               "EDIT");
}

TEST (ProjectSerialiser, AttributesAndChildrenComeInTheirOrder)
{
    FileProject p;
    // Destroyed before the project, being declared after it, so the test detaches it again before
    // the end.
    OscService service;
    p->getMetronome()->volume = 0.5f;
    // Details are written only when they are not empty; with this text the list below is complete.
    p->setProjectDetails ("notes");

    const char* withEverything[] = { "schemaVersion", "randomSeed", "tempo", "masterKeyEnabled", "masterKeyRoot",
                                     "masterKeyScale", "conductorEnabled", "conductorHarmonicRhythmBars",
                                     "conductorProgressionTemplate", "conductorEnergy", "mtsMode", "mtsSCLFile",
                                     "mtsKBMFile", "linkMode", "linkStartStopSync", "metronomeEnabled", "metronomeGain",
                                     "projectDetails" };

    p->setOscService (&service);
    auto tree = p->getState();
    // Asserted first, because the loop takes its range from the tree and uses it to index the
    // array of names.
    ASSERT_EQ (tree.getNumProperties(), (int) std::size (withEverything));
    for (int i = 0; i < tree.getNumProperties(); ++i)
        EXPECT_EQ (tree.getPropertyName (i).toString(), juce::String (withEverything[i]));
    EXPECT_EQ ((int) tree.getProperty ("schemaVersion"), 1);

    juce::StringArray children;
    for (const auto& child : tree)
        children.add (child.getType().toString());
    // No EDIT here: getState describes the model alone.
    EXPECT_EQ (children.joinIntoString (","), "Nodes,ModulationMatrix,MidiCCBindings,SceneManager,SongArrangement,OscService");

    // Without the service its child is not written, and an empty text is left out; the bindings
    // are the project's own and always written.
    p->setOscService (nullptr);
    p->setProjectDetails ({});
    tree = p->getState();
    children.clear();
    for (const auto& child : tree)
        children.add (child.getType().toString());
    EXPECT_EQ (children.joinIntoString (","), "Nodes,ModulationMatrix,MidiCCBindings,SceneManager,SongArrangement");
    EXPECT_FALSE (tree.hasProperty ("projectDetails"));
    // These three keys belong to older files. They are still understood when loading, as later
    // tests show, but no longer written.
    EXPECT_FALSE (tree.hasProperty ("mtsEnabled"));
    EXPECT_FALSE (tree.hasProperty ("linkEnabled"));
    EXPECT_FALSE (tree.hasProperty ("editFile"));
}

//==============================================================================
TEST (ProjectSerialiser, RefusedFilesLeaveTheProjectAsItWas)
{
    struct Case
    {
        const char* name;
        // Raw bytes and not a juce::String, since one case holds a lone 0x80, which is not valid
        // UTF-8 and has to reach the file unchanged.
        std::string bytes;
        const char* logged;     // nullptr: nothing
    };
    // The version 1e300 does not fit an int, so it has to be compared before any narrowing;
    // otherwise it could pass for an old version. The other cases fail as XML, as text encoding or
    // by the name of their root.
    const Case cases[] = {
        { "newer schema", projectText ("schemaVersion=\"2\" tempo=\"80\"").toStdString(),
          "Refusing to load project: schema version 2 newer than supported 1" },
        { "much newer schema", projectText ("schemaVersion=\"1e300\" tempo=\"80\"").toStdString(), "newer than supported 1" },
        { "foreign root", "<?xml version=\"1.0\"?>\n<EDIT engineVersion=\"1\"><TRACK name=\"x\"/></EDIT>", nullptr },
        { "not XML", "this is not a project", nullptr },
        { "cut short", projectText ("tempo=\"80\"", "<Nodes><CompositionNode type=\"0\">").toStdString(), nullptr },
        { "not UTF-8", "<ZarpoProject tempo=\"80\" projectDetails=\"a\x80z\"/>", nullptr },
        { "instruction after the prolog", "<ZarpoProject tempo=\"80\"><?x y?></ZarpoProject>", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FileProject p;
        // Tells the possible outcomes apart: 97 means untouched, 80 means the refused file was
        // partly applied, and 120, the default, means the project was reset. The added node does
        // the same for the node count.
        p->setTempo (97.0);
        p->addNode (std::make_unique<Pattern>());
        const Fingerprint before (*p);

        const auto file = p.file ("refused.zpi");
        file.replaceWithData (c.bytes.data(), c.bytes.size());

        // Capture starts only now, so messages from setting up the project are not mistaken for
        // the loader's.
        StandardErrorCapture errors;
        EXPECT_FALSE (p->loadFromFile (file));
        EXPECT_TRUE (Fingerprint (*p) == before);
        if (c.logged != nullptr)
            EXPECT_TRUE (errors.text().contains (c.logged)) << errors.text();
    }

    FileProject p;
    EXPECT_FALSE (p->loadFromFile (p.file ("missing.zpi")));
}

// A missing schemaVersion is no error, unlike one that is too new.
TEST (ProjectSerialiser, FilesWithoutAVersionLoadAsVersionZero)
{
    FileProject p;
    p->getEdit()->insertNewAudioTrack();   // marks the edit that a load replaces
    ASSERT_TRUE (p->loadFromFile (p.write ("old.zpi", projectText ("tempo=\"133\""))));
    EXPECT_DOUBLE_EQ (p->getTempo(), 133.0);
    ASSERT_NE (p->getEdit(), nullptr);
    // The file has neither an embedded edit nor an editFile, so a default edit without tracks
    // replaces the old one. A count of 1 or more would mean that the marked edit was still there.
    EXPECT_EQ (p->getEdit()->getNumAudioTracks(), 0);
    EXPECT_TRUE ((bool) p->getEdit()->getTransport().endToEnd.get());
}

// A gain that is a number is held between 0 and 1, while one that is missing, unreadable or
// infinite falls back to 0.75. So 1.5 becomes 1.0, but 1e99999, which overflows to infinity,
// becomes 0.75 and not 1.0. The scale counts as major in any letter case, and the other names
// tried here count as minor.
TEST (ProjectSerialiser, SettingsReadTheirDefaultsAndBounds)
{
    struct Case
    {
        const char* name;
        juce::String attributes;
        float gain;
        bool minor;
        double tempo;
    };
    const Case cases[] = {
        { "gain above one", "metronomeGain=\"1.5\"", 1.0f, false, 120.0 },
        { "gain below zero", "metronomeGain=\"-0.2\"", 0.0f, false, 120.0 },
        { "gain missing", "", 0.75f, false, 120.0 },
        { "gain not a number", "metronomeGain=\"loud\"", 0.75f, false, 120.0 },
        { "gain not finite", "metronomeGain=\"1e99999\"", 0.75f, false, 120.0 },
        { "minor", "masterKeyScale=\"minor\"", 0.75f, true, 120.0 },
        { "Dorian", "masterKeyScale=\"Dorian\"", 0.75f, true, 120.0 },
        { "major", "masterKeyScale=\"major\"", 0.75f, false, 120.0 },
        { "MAJOR", "masterKeyScale=\"MAJOR\"", 0.75f, false, 120.0 },
        { "tempo", "tempo=\"91.5\"", 0.75f, false, 91.5 },
        { "tempo not finite", "tempo=\"nan\"", 0.75f, false, 120.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FileProject p;
        // Neither this tempo nor this scale is a default. A key missing from the file has to give
        // 120 and major, so a loader that left the old values standing would fail.
        p->setTempo (99.0);
        p->setMasterKey (0, "Phrygian");
        ASSERT_TRUE (p->loadFromFile (p.write ("settings.zpi", projectText ("schemaVersion=\"1\" " + c.attributes))));
        EXPECT_FLOAT_EQ (p->getMetronome()->volume.load(), c.gain);
        EXPECT_EQ (p->isMasterKeyMinor(), c.minor);
        EXPECT_DOUBLE_EQ (p->getTempo(), c.tempo);
    }
}

TEST (ProjectSerialiser, OlderMicrotuningAndLinkKeysAreReadWhenTheNewOnesAreMissing)
{
    struct Case
    {
        const char* name;
        juce::String attributes;
        // The manager is shared by the process and keeps its mode between cases, so every case
        // states the mode it starts from as well as the one it expects.
        MTSMode modeBefore, modeAfter;
        ZarpoProject::LinkMode linkAfter;
    };
    using Link = ZarpoProject::LinkMode;
    // The older keys count only when the newer key is missing: mtsMode="off" beats mtsEnabled="1".
    // With neither present the mode stays as it was. The words are matched by exact case, which is
    // why "Client" is unknown and gives Off.
    const Case cases[] = {
        { "neither key leaves the mode", "", MTSMode::Client, MTSMode::Client, Link::Off },
        { "a false mtsEnabled leaves it", "mtsEnabled=\"0\"", MTSMode::Client, MTSMode::Client, Link::Off },
        { "a true mtsEnabled is the client", "mtsEnabled=\"1\"", MTSMode::Off, MTSMode::Client, Link::Off },
        { "mtsMode wins over mtsEnabled", "mtsMode=\"off\" mtsEnabled=\"1\"", MTSMode::Client, MTSMode::Off, Link::Off },
        { "an unknown word is off", "mtsMode=\"Client\"", MTSMode::Client, MTSMode::Off, Link::Off },
        { "linkEnabled selects Link", "linkEnabled=\"1\"", MTSMode::Off, MTSMode::Off, Link::Link },
        { "linkMode wins over linkEnabled", "linkMode=\"Off\" linkEnabled=\"1\"", MTSMode::Off, MTSMode::Off, Link::Off },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FileProject p;
        MTSManager::getInstance().setMode (c.modeBefore);
        ASSERT_TRUE (p->loadFromFile (p.write ("tuning.zpi", projectText (c.attributes))));
        EXPECT_EQ (MTSManager::getInstance().getMode(), c.modeAfter);
        EXPECT_EQ (p->getLinkMode(), c.linkAfter);
        p->setLinkMode (Link::Off);
    }
    // The manager outlives this test, so the next one should find it switched off.
    MTSManager::getInstance().setMode (MTSMode::Off);
}

TEST (ProjectSerialiser, MasterModeComesBackWithItsScaleAndThenItsMapping)
{
    FileProject p;
    const auto scale = testing::writeTuningFile (p.home.getFolder(), "just.scl", testing::justMajorScaleText());
    const auto mapping = testing::writeTuningFile (p.home.getFolder(), "white.kbm", testing::whiteKeysMappingText());
    // The log file is shared and may already hold text; remembering its length lets the test look
    // only at what this load adds.
    const auto logBefore = Logger::getInstance().getLogFile().loadFileAsString().length();

    const auto file = p.write ("master.zpi", projectText ("mtsMode=\"master\" mtsSCLFile=\"" + scale.getFullPathName()
                                                           + "\" mtsKBMFile=\"" + mapping.getFullPathName() + "\""));
    ASSERT_TRUE (p->loadFromFile (file));
    auto& mts = MTSManager::getInstance();
    EXPECT_EQ (mts.getMode(), MTSMode::Master);
    EXPECT_EQ (mts.getCurrentSCLPath(), scale.getFullPathName());
    EXPECT_EQ (mts.getCurrentKBMPath(), mapping.getFullPathName());
    // Note 64 sounds at 330 Hz, a black key not at all.
    EXPECT_NEAR (mts.getRetuningForInternalPlugin (64), 12.0 * std::log2 (330.0 / 8.17579891564371) - 64.0, 1e-6);
    // Retuning is measured in semitones against equal temperament, where 8.17579891564371 Hz is
    // note 0. There 330 Hz lies at about 64.02, so the check above expects note 64 to be raised by
    // roughly 0.02. Note 61 is a black key, which the white-key mapping leaves out, so it has to
    // be filtered.
    EXPECT_TRUE (mts.shouldFilterNoteForInternalPlugin (61));

    // Saved again, the files are named as loaded.
    const auto saved = p->getState();
    EXPECT_EQ (saved.getProperty ("mtsMode").toString(), "master");
    EXPECT_EQ (saved.getProperty ("mtsSCLFile").toString(), scale.getFullPathName());
    EXPECT_EQ (saved.getProperty ("mtsKBMFile").toString(), mapping.getFullPathName());

    // The mapping is laid over the scale already loaded.
    const auto log = Logger::getInstance().getLogFile().loadFileAsString().substring (logBefore);
    // The order can be judged only when this load wrote to the log file; the checks above hold
    // either way.
    if (log.isNotEmpty())
    {
        const auto scaleAt = log.indexOf ("MTS-ESP Master: Loaded SCL: ");
        const auto mappingAt = log.indexOf ("MTS-ESP Master: Loaded KBM: ");
        // A missing line gives -1, and without this assertion a mapping logged alone would still
        // count as coming after the scale.
        ASSERT_GE (scaleAt, 0) << log;
        EXPECT_GT (mappingAt, scaleAt) << log;
    }
    mts.resetTuning();
    mts.setMode (MTSMode::Off);
}

// Whether Link is enabled is kept by the edit, while the mode belongs to the project. Each time
// the edit is replaced, the project has to apply its mode to the new one.
TEST (ProjectSerialiser, LinkFollowsTheEditThatALoadBrings)
{
    FileProject p;
    p->setLinkMode (ZarpoProject::LinkMode::Link);
    ASSERT_TRUE (p->getEdit()->getAbletonLink().isEnabled());

    // An older file says nothing of Link, so the mode stays, now on the new edit.
    p->getEdit()->insertNewAudioTrack();
    ASSERT_TRUE (p->loadFromFile (p.write ("older.zpi", projectText ("tempo=\"100\""))));
    // Shows that the edit really was replaced; otherwise the checks that follow might be looking
    // at the old one.
    EXPECT_EQ (p->getEdit()->getNumAudioTracks(), 0);
    EXPECT_EQ (p->getLinkMode(), ZarpoProject::LinkMode::Link);
    EXPECT_TRUE (p->getEdit()->getAbletonLink().isEnabled());

    // A second way to a new edit: the tree has no edit in it, so a default one is made, and it
    // must take over Link as well.
    p->rebuildEditFromState (juce::ValueTree ("ZarpoProject"));
    EXPECT_TRUE (p->getEdit()->getAbletonLink().isEnabled());
    p->setLinkMode (ZarpoProject::LinkMode::Off);
}

TEST (ProjectSerialiser, MetronomeAndDetailsSurviveASaveAndLoad)
{
    FileProject p;
    p->getMetronome()->enabled = true;
    p->getMetronome()->volume = 0.3f;
    p->setProjectDetails ("Verse in A minor");
    p->setMasterKey (9, "Minor");
    // The top bit is set and the value needs more than 53 bits, so a seed that passed through a
    // double, or was cut to the range of a signed 64-bit number, would come back changed.
    p->setRandomSeed (0xFEDCBA9876543210ull);
    const auto file = p.file ("metronome.zpi");
    ASSERT_TRUE (p->saveToFile (file));

    // A second project on its own engine, so the values below can only have come from the file.
    FileProject q;
    ASSERT_TRUE (q->loadFromFile (file));
    EXPECT_TRUE (q->getMetronome()->enabled.load());
    // Compared with a small tolerance, as the gain has been through text and 0.3 has no exact
    // binary form.
    EXPECT_FLOAT_EQ (q->getMetronome()->volume.load(), 0.3f);
    EXPECT_EQ (q->getProjectDetails(), "Verse in A minor");
    EXPECT_TRUE (q->isMasterKeyEnabled());
    EXPECT_EQ (q->getMasterKeyRoot(), 9);
    EXPECT_TRUE (q->isMasterKeyMinor());
    EXPECT_EQ (q->getRandomSeed(), 0xFEDCBA9876543210ull);
}

TEST (ProjectSerialiser, TheMixerCarriesTheMasteringChainAsItIsWhenSaved)
{
    FileProject p;
    auto* mixer = static_cast<MixerNode*> (p->addNode (std::make_unique<MixerNode>()));
    p->ensureMasterTrack();
    auto* chain = dynamic_cast<MasteringChainPlugin*> (p->getMasteringPlugin());
    ASSERT_NE (chain, nullptr);
    mixer->masteringChainState = chain->getMasteringState();   // the node's copy, now older

    chain->setStageBypassed (MasteringChainPlugin::Stage::Imager, true);
    chain->applyEQPreset (3);
    // The condition for the test to mean anything: copies of a ValueTree share their data, so if
    // the node held the live tree and not a snapshot, the two would be equal here and the check
    // below would prove nothing.
    ASSERT_FALSE (mixer->masteringChainState.isEquivalentTo (chain->getMasteringState()));

    // Saving has to fetch the state from the plug-in itself; writing the node's own copy would
    // lose the bypass and the preset set above. The mixer is the only node, hence child 0.
    const auto saved = p->getState().getChildWithName ("Nodes").getChild (0);
    const auto savedChain = saved.getChildWithName ("MasteringChain");
    ASSERT_TRUE (savedChain.isValid());
    EXPECT_TRUE (savedChain.isEquivalentTo (chain->getMasteringState()));
}

//==============================================================================
TEST (ProjectSerialiser, AWholeProjectComesBackEquivalent)
{
    FileProject p;
    auto& bindings = *p->getMidiCCBindingManager();
    OscService service;
    service.setReceivePort (9123);
    service.setSendHost ("127.0.0.2");
    service.setSendPort (9124);
    p->setOscService (&service);

    // Every node kind the factory makes, from its fresh tree.
    int kinds = 0;
    // Runs over every number up to the last. Numbers for which the factory returns nothing are
    // passed over, so the number of kinds is counted and not assumed.
    for (int type = 0; type <= CompositionNode::lastTypeNumber; ++type)
    {
        juce::ValueTree tree ("CompositionNode");
        tree.setProperty ("type", type, nullptr);
        // A transformer's tree also has to say which transformer it is.
        if (type == (int) CompositionNode::Type::Transformer)
            tree.setProperty ("transformerType", "Transpose", nullptr);
        if (auto node = CompositionNode::createFromState (tree))
        {
            node->name = "node " + juce::String (type);
            p->addNode (std::move (node));
            ++kinds;
        }
    }
    // Guards against a factory that refuses most trees, which would leave a nearly empty project
    // that compares equal without testing much.
    ASSERT_GE (kinds, 15);
    auto* source = p->getModulationMatrix().addSource (std::make_unique<LFOSource>());
    ASSERT_NE (source, nullptr);
    p->getModulationMatrix().addRoute (source->id, "global:tempo", 0.25f);

    MidiCCBinding learn;
    learn.targetType = "macro_knob";
    learn.targetId = "1";
    learn.displayName = "Macro 1";
    bindings.startLearning (learn);
    // While learning, the next controller message becomes the binding. Its first argument, 21, is
    // the controller number looked for after the load.
    ASSERT_TRUE (bindings.processCCMessage (21, 64, 3));

    p->setTempo (104.0);
    // Captured at tempo 104, before the change to 111, so the project's own tempo differs from the
    // one that held when the scene was taken.
    p->getSceneManager().captureScene (4, *p);
    p->setTempo (111.0);
    p->setMasterKey (2, "Dorian");
    p->getConductorState().enabled = true;
    p->getConductorState().energy = 0.8f;
    p->setProjectDetails ("round trip");
    {
        // The arrangement is changed under the clock's lock, the same lock that the nodes'
        // connectionLock points to.
        const juce::ScopedLock sl (p->getClock().getLock());
        SongSection verse;
        verse.name = "Verse";
        verse.sceneIndex = 4;
        verse.lengthBars = 4;
        p->getSongArrangement().addSection (verse);
        SongSection chorus;
        chorus.name = "Chorus";
        // Together with the verse's 4 bars this makes a song of 6 bars, the figure behind the
        // end-beat check further down: 24 beats at four to the bar.
        chorus.lengthBars = 2;
        chorus.randomSeed = 77;
        p->getSongArrangement().addSection (chorus);
        p->getSongArrangement().setSongMode (true);
    }

    const auto first = p->getState();

    FileProject q;
    const auto& otherBindings = *q->getMidiCCBindingManager();
    OscService otherService;
    // Attached before setState, so that the OscService child has something to be read into and is
    // written again in the second tree.
    q->setOscService (&otherService);
    q->setState (first);
    const auto second = q->getState();

    EXPECT_TRUE (second.isEquivalentTo (first)) << "first:\n"
                                                << first.toXmlString() << "\nsecond:\n"
                                                << second.toXmlString();
    // Equal trees alone do not prove that the values arrived, as a part missing from both would go
    // unnoticed. The checks from here on look at the restored objects themselves.
    EXPECT_EQ ((int) q->getNodes().size(), kinds);
    EXPECT_EQ (q->getModulationMatrix().getSourcesUnlocked().size(), 1u);
    EXPECT_EQ (q->getModulationMatrix().getRoutesCopy().size(), 1u);
    // Asserted because the next line takes the first binding.
    ASSERT_EQ (otherBindings.getBindings().size(), 1u);
    EXPECT_EQ (otherBindings.getBindings()[0].ccNumber, 21);
    EXPECT_EQ (otherService.getReceivePort(), 9123);
    EXPECT_EQ (otherService.getSendHost(), "127.0.0.2");
    EXPECT_EQ (otherService.getSendPort(), 9124);
    EXPECT_TRUE (q->getSceneManager().isScenePopulated (4));
    EXPECT_EQ (q->getSongArrangement().getNumSections(), 2);
    EXPECT_TRUE (q->getSongArrangement().isSongMode());
    EXPECT_DOUBLE_EQ (q->getClock().getEndBeat(), 6.0 * q->getClock().getBeatsPerBar());   // the song's end stops the clock

    // A restored node is the project's: its targets, its lock.
    for (const auto& node : q->getNodes())
        EXPECT_EQ (node->connectionLock, &q->getClock().getLock());

    // Loading a project without a matrix leaves none of these sources and routes behind.
    q->setState (juce::ValueTree ("ZarpoProject"));
    EXPECT_TRUE (q->getModulationMatrix().getSourcesUnlocked().empty());
    EXPECT_TRUE (q->getModulationMatrix().getRoutesCopy().empty());
    // The tempo target is the project's own and does not come from the file, so it has to survive
    // the emptying of the matrix.
    EXPECT_NE (q->getModulationMatrix().getTarget ("global:tempo"), nullptr);

    // A tree of another type changes nothing.
    q->setState (first);
    // The project has just been filled again, so a wrong root that cleared it would show in the
    // node count.
    q->setState (juce::ValueTree ("EDIT"));
    EXPECT_EQ ((int) q->getNodes().size(), kinds);

    // Each service is destroyed before the project it is attached to, so both are detached first.
    p->setOscService (nullptr);
    q->setOscService (nullptr);
}

//==============================================================================
TEST (ProjectSerialiser, LoadedOscNodesUseTheProjectsService)
{
    if (! haveTool ("/usr/bin/oscsend"))
        GTEST_SKIP() << "oscsend (liblo-tools) is not installed";
    FileProject p;
    // Saved without any service attached; the nodes have to pick theirs up from the project that
    // loads them.
    p->addNode (std::make_unique<OscInputNode>());
    p->addNode (std::make_unique<OscOutputNode>());
    const auto file = p.file ("osc.zpi");
    ASSERT_TRUE (p->saveToFile (file));

    OscService service;
    service.setReceivePort (testing::freeUdpPort());
    service.setSendHost ("127.0.0.1");
    service.setSendPort (testing::freeUdpPort());
    service.setEnabled (true);
    FileProject q;
    // Set before the load, because the nodes are to receive it while they are being restored.
    q->setOscService (&service);
    ASSERT_TRUE (q->loadFromFile (file));

    OscInputNode* input = nullptr;
    OscOutputNode* output = nullptr;
    for (const auto& node : q->getNodes())
    {
        if (auto* i = dynamic_cast<OscInputNode*> (node.get()))
            input = i;
        if (auto* o = dynamic_cast<OscOutputNode*> (node.get()))
            output = o;
    }
    ASSERT_NE (input, nullptr);
    ASSERT_NE (output, nullptr);
    EXPECT_EQ (input->getService(), &service);
    EXPECT_EQ (output->oscService, &service);

    // The counters are compared with a value taken just before sending, so earlier traffic does
    // not matter.
    const auto received = service.getMessagesReceived();
    juce::ChildProcess sender;
    // The type string "ii" announces two integers, here 60 and 100.
    ASSERT_TRUE (sender.start (juce::StringArray { "/usr/bin/oscsend", "127.0.0.1", juce::String (service.getReceivePort()),
                                                   "/note", "ii", "60", "100" }));
    sender.waitForProcessToFinish (10000);
    // The message arrives asynchronously, so the message loop is kept running until the counter
    // has moved.
    EXPECT_TRUE (testing::pumpUntil ([&] { return service.getMessagesReceived() > received; }));
    EXPECT_EQ (input->getActivityCounter(), 1);

    const auto sent = service.getMessagesSent();
    NoteEvent e;
    e.note.pitch = 62;
    e.note.velocity = 0.5f;
    e.noteOn = true;
    {
        // Held only for the delivery of the note. The block ends before the wait below, which
        // would otherwise keep the lock while the message loop runs.
        const juce::ScopedLock sl (q->getClock().getLock());
        output->receiveNoteEvent (e);
    }
    EXPECT_TRUE (testing::pumpUntil ([&] { return service.getMessagesSent() > sent; }));
    q->setOscService (nullptr);
}

TEST (ProjectSerialiser, LoadedMidiOutputsOpenOnceAndRemovedOnesClose)
{
    FileProject p;
    auto out = std::make_unique<MidiOutputNode>();
    // Opens nothing: the first project only has to write a file that names the device, without
    // touching real hardware.
    out->deviceOpener = [] (const juce::String&) { return nullptr; };
    out->setDeviceIdentifier ("capture");
    p->addNode (std::move (out));
    const auto file = p.file ("midi.zpi");
    ASSERT_TRUE (p->saveToFile (file));

    OpenDevices devices;
    FileProject q;
    q->setNodeFactory (devices.factory());
    ASSERT_TRUE (q->loadFromFile (file));
    // One opening for one node: restoring its state and adding it to the project must not each
    // open the device.
    EXPECT_EQ (*devices.opened, 1);
    EXPECT_EQ (*devices.open, 1);

    q->clear();
    EXPECT_EQ (*devices.open, 0);

    ASSERT_TRUE (q->loadFromFile (file));
    // Only the open devices are checked from here on, since the total of openings grows with each
    // load.
    EXPECT_EQ (*devices.open, 1);
    q->resetNodes();
    EXPECT_EQ (*devices.open, 0);

    // A second load replaces the nodes of the first.
    ASSERT_TRUE (q->loadFromFile (file));
    ASSERT_TRUE (q->loadFromFile (file));
    // 1 and not 2: the device of the replaced node was closed.
    EXPECT_EQ (*devices.open, 1);
    q.project.reset();
    EXPECT_EQ (*devices.open, 0);
}

//==============================================================================
TEST (ProjectSerialiser, AReaderThatThrowsLeavesAnEmptyProjectWithADefaultEdit)
{
    struct Case
    {
        const char* name;
        std::function<void()> fail;
        const char* logged;
    };
    // The second case throws an int, which no handler for std::exception catches, so it needs one
    // for anything at all.
    const Case cases[] = {
        { "standard exception", [] { throw std::runtime_error ("damaged lane"); },
          "Exception loading project \"throws.zpi\": damaged lane" },
        { "anything else", [] { throw 42; }, "Unknown exception loading project \"throws.zpi\"" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FileProject p;
        p->addNode (std::make_unique<Pattern>());
        p->getModulationMatrix().addSource (std::make_unique<LFOSource>());
        p->ensureMasterTrack();
        // The function is captured by copy, so the factory does not depend on the case table.
        p->setNodeFactory ([fail = c.fail] (const juce::ValueTree& tree) -> std::unique_ptr<CompositionNode>
        {
            if ((int) tree.getProperty ("type") == failingType)
                fail();
            return CompositionNode::createFromState (tree);
        });
        // The node of type 0 is built before type 99 fails, so the load breaks off half-way. What
        // is left has to be an empty project and not one with a single node.
        const auto file = p.write ("throws.zpi", projectText ("schemaVersion=\"1\"",
                                                              "<Nodes><CompositionNode type=\"0\"/><CompositionNode type=\"99\"/></Nodes>"));
        StandardErrorCapture errors;
        EXPECT_FALSE (p->loadFromFile (file));
        EXPECT_TRUE (errors.text().contains (c.logged)) << errors.text();
        EXPECT_TRUE (p->getNodes().empty());
        ASSERT_NE (p->getEdit(), nullptr);
        EXPECT_EQ (p->getEdit()->getNumAudioTracks(), 0);   // the master track went with the old edit
        EXPECT_EQ (p->getMasterTrack(), nullptr);
        EXPECT_TRUE (p->getModulationMatrix().getSourcesUnlocked().empty());
        // Only the project's own tempo target is left; a larger number would mean that targets of
        // removed nodes were still listed.
        EXPECT_EQ (p->getModulationMatrix().getNumTargets(), 1);
        EXPECT_NE (p->getModulationMatrix().getTarget ("global:tempo"), nullptr);
    }
}

TEST (ProjectSerialiser, AFailedSaveLeavesTheOldFileByteForByte)
{
    FileProject p;
    p->addNode (std::make_unique<Pattern>());
    const auto file = p.file ("keep.zpi");
    ASSERT_TRUE (p->saveToFile (file));
    juce::MemoryBlock before;
    ASSERT_TRUE (file.loadFileAsData (before));
    // The limit below is set to the size of the old file, so the new text has to be longer for its
    // writing to fail part-way.
    for (int i = 0; i < 20; ++i)
        p->addNode (std::make_unique<Pattern>());   // the new text is longer than the old

    {
        // The disk fills while the temporary file is written.
        SCOPED_TRACE ("disk full");
        // Starts as true, the answer that must not come, so the check cannot pass by the initial
        // value. The limit covers just the save; the checks after the inner block run without it.
        bool saved = true;
        {
            const zarpo::testing::ScopedFileSizeLimit fullDisk ((rlim_t) before.getSize());
            ASSERT_TRUE (fullDisk.isApplied());
            saved = p->saveToFile (file);
        }

        EXPECT_FALSE (saved);
        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after));
        EXPECT_TRUE (after == before);
    }
    {
        SCOPED_TRACE ("target is a folder");
        const auto folder = p.file ("taken.zpi");
        ASSERT_TRUE (folder.createDirectory().wasOk());
        // The folder is not empty, so the check below can see whether a failed save removed or
        // replaced its contents.
        folder.getChildFile ("inside").replaceWithText ("x");
        EXPECT_FALSE (p->saveToFile (folder));
        EXPECT_TRUE (folder.isDirectory());
        EXPECT_EQ (folder.getChildFile ("inside").loadFileAsString(), "x");
    }
    {
        SCOPED_TRACE ("folder cannot be made");
        const auto blocker = p.write ("blocker", "a file");
        // The parent of this path is an ordinary file, so the folder for the save cannot be
        // created.
        EXPECT_FALSE (p->saveToFile (blocker.getChildFile ("song.zpi")));
        EXPECT_EQ (blocker.loadFileAsString(), "a file");
    }

    // Nothing but the target and the folders above is left in the folder.
    juce::StringArray names;
    // Two searches are needed: this one leaves out hidden files, and the next takes those whose
    // names begin with a dot, as a temporary file's may.
    for (const auto& f : p.home.getFolder().findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
        names.add (f.getFileName());
    for (const auto& f : p.home.getFolder().findChildFiles (juce::File::findFiles, false, ".*"))
        names.add (f.getFileName());
    names.sort (false);
    // An abandoned temporary file from one of the failed saves would be recognised by "temp" in
    // its name.
    EXPECT_FALSE (names.joinIntoString (",").contains ("temp")) << names.joinIntoString (",");

    // A save into a folder that does not exist yet makes it.
    EXPECT_TRUE (p->saveToFile (p.file ("new/folder/song.zpi")));
}

TEST (ProjectSerialiser, AnOlderProjectsEditFileIsReadAndNeverWritten)
{
    const auto editText = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")
                          + "<EDIT engineVersion=\"1\" nextID=\"1000\"><TRANSPORT endToEnd=\"0\"/>"
                          + "<TRACK id=\"7\" name=\"Kept\" nodeId=\"\" mute=\"0\" output=\"default\"/></EDIT>\r\n";
    juce::File editFile;
    juce::MemoryBlock before;
    {
        FileProject p;
        editFile = p.write ("old.tracktionedit", editText);
        ASSERT_TRUE (editFile.loadFileAsData (before));
        const auto file = p.write ("legacy.zpi", projectText ("editFile=\"" + editFile.getFullPathName() + "\""));

        ASSERT_TRUE (p->loadFromFile (file));
        ASSERT_NE (p->getEdit(), nullptr);
        ASSERT_EQ (p->getEdit()->getNumAudioTracks(), 1);
        EXPECT_EQ (p->getEdit()->getAudioTracks()[0]->getName(), "Kept");
        // The project reads the older file but works on an edit with a file of its own; sharing
        // the path would let a later save of the edit overwrite the old one.
        EXPECT_NE (p->getEdit()->getFile(), editFile);
        p->getEdit()->insertNewAudioTrack();   // a change the destructor's save would write

        // The project is destroyed while its home folder is still there, so the file can be read
        // afterwards and compared byte by byte.
        p.project.reset();
        juce::MemoryBlock after;
        ASSERT_TRUE (editFile.loadFileAsData (after));
        EXPECT_TRUE (after == before);
    }
}

TEST (ProjectSerialiser, AnEditFileThatIsNoPlainFileGivesADefaultEdit)
{
    // A device that never stops delivering bytes, a file that is missing, a path that is not
    // absolute, and a folder. Reading /dev/zero to its end would never finish, so it has to be
    // turned away before it is read.
    for (const char* path : { "/dev/zero", "/nonexistent/old.tracktionedit", "relative/old.tracktionedit", "/" })
    {
        SCOPED_TRACE (path);
        FileProject p;
        p->getEdit()->insertNewAudioTrack();
        ASSERT_TRUE (p->loadFromFile (p.write ("device.zpi", projectText (juce::String ("editFile=\"") + path + "\""))));
        ASSERT_NE (p->getEdit(), nullptr);
        EXPECT_EQ (p->getEdit()->getNumAudioTracks(), 0);
    }
    FileProject p;
    // As the project file itself such a path is refused; only an unusable editFile is replaced by
    // a default edit.
    EXPECT_FALSE (p->loadFromFile (juce::File ("/dev/zero")));
}

TEST (ProjectSerialiser, TheEmbeddedEditComesBackAndWinsOverTheEditFile)
{
    FileProject p;
    p->ensureMasterTrack();
    p->getEdit()->insertNewAudioTrack()->setName ("Pads");
    // Counted and not written as a number, so the test does not depend on how many tracks
    // ensureMasterTrack makes.
    const auto tracks = p->getEdit()->getNumAudioTracks();
    const auto file = p.file ("embedded.zpi");
    ASSERT_TRUE (p->saveToFile (file));

    // An editFile beside the embedded copy is not read.
    auto text = file.loadFileAsString().replace ("<ZarpoProject ", "<ZarpoProject editFile=\"/nonexistent/x.tracktionedit\" ");
    const auto withEditFile = p.write ("both.zpi", text);

    FileProject q;
    ASSERT_TRUE (q->loadFromFile (withEditFile));
    // Had the editFile won, its path leads nowhere and the result would be a default edit with 0
    // tracks.
    ASSERT_EQ (q->getEdit()->getNumAudioTracks(), tracks);
    bool found = false;
    for (auto* t : q->getEdit()->getAudioTracks())
        found = found || t->getName() == "Pads";
    EXPECT_TRUE (found);
    // The marker belongs to the copy in the file and must not stay on the live edit.
    EXPECT_FALSE (q->getEdit()->state.hasProperty ("zarpoEditMarker"));

    // The host's path: the edit from the tree, then the model.
    auto tree = p->getState();
    // Without this call the tree holds the model alone, and the rebuild would give a default edit,
    // as the last two lines show.
    p->appendEditStateTo (tree);
    FileProject host;
    host->rebuildEditFromState (tree);
    EXPECT_EQ (host->getEdit()->getNumAudioTracks(), tracks);
    host->rebuildEditFromState (p->getState());   // no edit copy: a default edit
    EXPECT_EQ (host->getEdit()->getNumAudioTracks(), 0);
}

//==============================================================================
// A child saves in a loop until it is killed; the file it leaves is always whole.
TEST (ProjectSerialiser, SavingChildSavesUntilKilled)
{
    // The variable is set only by the test that starts this one as a child. In an ordinary run it
    // is missing and the endless loop below is skipped.
    const auto* target = std::getenv ("ZARPO_SAVE_LOOP_TARGET");
    if (target == nullptr)
        GTEST_SKIP() << "run by AKilledSaveLeavesTheOldOrTheNewFile";
    FileProject p;
    for (int i = 0; i < 40; ++i)
        p->addNode (std::make_unique<Pattern>());
    for (int round = 0;; ++round)
    {
        // Each save is marked with one of two tempos, so the parent knows a whole file by finding
        // 100 or 150.
        p->setTempo (round % 2 == 0 ? 100.0 : 150.0);
        // The length runs from 1 to 5000 and then starts again at 1, so files grow and now and
        // then shrink sharply; a shorter text written over a longer one in place would leave the
        // old tail behind.
        p->setProjectDetails (juce::String::repeatedString ("x", 1 + round % 5000));
        p->saveToFile (juce::File (target));
    }
}

TEST (ProjectSerialiser, AKilledSaveLeavesTheOldOrTheNewFile)
{
    FileProject p;
    const auto target = p.file ("killed.zpi");
    ::setenv ("ZARPO_SAVE_LOOP_TARGET", target.getFullPathName().toRawUTF8(), 1);
    // The test program starts itself, with a filter that picks the saving test. The child inherits
    // the variable set above, which turns the loop on.
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    // A fixed seed gives the same series of delays on each run, though where the kill lands in a
    // save still varies.
    std::mt19937 random (1234);

    for (int trial = 0; trial < 12; ++trial)
    {
        SCOPED_TRACE (trial);
        juce::ChildProcess child;
        // The 0 asks for no output to be collected, as nobody here reads it.
        ASSERT_TRUE (child.start (juce::StringArray { self, "--gtest_filter=ProjectSerialiser.SavingChildSavesUntilKilled" }, 0));
        // Waits until the child has saved once more, then lets it save a while before the kill lands.
        const auto previous = inodeOf (target);
        ASSERT_TRUE (testing::pumpUntil ([&] { const auto now = inodeOf (target); return now != 0 && now != previous; }, 60000));
        // 1 to 40 ms, to spread the kills over different moments of a save.
        juce::Thread::sleep (1 + (int) (random() % 40));
        ASSERT_TRUE (child.kill());
        // The child has to be gone before the file is read, so that no further save replaces it
        // meanwhile.
        child.waitForProcessToFinish (10000);

        ASSERT_TRUE (target.existsAsFile());
        FileProject reader;
        ASSERT_TRUE (reader->loadFromFile (target));
        // Exact comparison is right, as only these two values are written. The default of 120
        // would mean that the tempo was lost.
        EXPECT_TRUE (reader->getTempo() == 100.0 || reader->getTempo() == 150.0) << reader->getTempo();
        // The child adds 40 patterns before its first save, so any whole file has them all.
        EXPECT_EQ (reader->getNodes().size(), 40u);
    }
    ::unsetenv ("ZARPO_SAVE_LOOP_TARGET");
}

//==============================================================================
TEST (ProjectSerialiser, RebuildingTheEditAndTheModelWhileTheClockPlays)
{
    PolyrhythmClock::Environment env;     // the system's counter and timer thread
    // Work that the clock posts to the message thread is dropped, so that only the clock's own
    // thread runs against the rebuilding.
    env.postToMessageThread = [] (std::function<void()>) {};
    FileProject p (std::move (env));
    // 900 beats a minute are 15 a second, so a beat lasts about 67 ms and the clock is busy during
    // each rebuild.
    p->setTempo (900.0);
    auto* pattern = static_cast<Pattern*> (p->addNode (std::make_unique<Pattern>()));
    pattern->states[0].length = 1.0;
    for (int i = 0; i < 4; ++i)
    {
        Note n;
        // Starts at 0, 0.25, 0.5 and 0.75 within a pattern one beat long, so at this tempo a note
        // begins about every 17 ms.
        n.start = i * 0.25;
        n.duration = 0.125;
        pattern->states[0].notes.push_back (n);
    }
    auto* synth = p->loadInternalPluginAsNode ("pravino");
    ASSERT_NE (synth, nullptr);
    ASSERT_TRUE (p->connectNodes (pattern, synth));
    // Taken once and used in each round; every rebuild starts from the same edit and model.
    auto tree = p->getState();
    p->appendEditStateTo (tree);

    for (int round = 0; round < 6; ++round)
    {
        p->playInternal();
        // Called while the clock is playing, which is the point of the test: first the edit is
        // replaced, then the model, with no stop in between.
        p->rebuildEditFromState (tree);
        p->setState (tree);
        // As the reconnection does it: the loaded pattern back on the clock, playing again.
        for (const auto& node : p->getNodes())
            if (auto* loaded = dynamic_cast<Pattern*> (node.get()))
                p->wireUpPattern (loaded);
        p->playInternal();
        // Taken after the restart, so the wait below lets the clock pass more than one beat, a
        // full turn of the pattern, before the next round pulls the nodes away.
        const auto beat = p->getClock().getCurrentBeat();
        testing::pumpUntil ([&] { return p->getClock().getCurrentBeat() > beat + 1.0; }, 20000);
    }
    p->stopInternal();
    // The pattern and the synth: each setState replaces the nodes, so six rounds still leave two.
    EXPECT_EQ (p->getNodes().size(), 2u);
}
} // namespace zarpo

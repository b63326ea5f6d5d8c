/*
 * Checks that an engine's known plug-in list is kept in Settings.xml, and that damaged stored text
 * gives an empty list. A TempHome comes first in each test and the engine after it, so the
 * settings file lies under the temporary app-data folder. The damaged texts are on disk before the
 * engine that reads them is made. Other tests check the order of the plug-in formats and the scan
 * abort when an engine is destroyed.
 */
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "support/MessageLoop.h"
#include "support/TempHome.h"

namespace zarpo::engine::testing
{
namespace
{
class NoDevices : public EngineBehaviour
{
public:
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
};

std::unique_ptr<Engine> makeEngine()
{
    return std::make_unique<Engine> ("Zarpo", nullptr, std::make_unique<NoDevices>());
}

juce::PluginDescription describe (const juce::String& name, const juce::String& format, const juce::String& file)
{
    juce::PluginDescription d;
    d.name = name;
    d.pluginFormatName = format;
    d.fileOrIdentifier = file;
    // Both ids come from the hash of the name, so one name gives one id in every run and the three
    // names used below stay distinct entries.
    d.uniqueId = d.deprecatedUid = name.hashCode();
    return d;
}

juce::StringArray namesOf (const juce::KnownPluginList& list)
{
    juce::StringArray names;
    for (const auto& d : list.getTypes())
        names.add (d.name);
    return names;
}
} // namespace

TEST (PluginManager, HostsVst3ThenLadspaThenLv2)
{
    // Declared before the engine, so it is destroyed after it and the folder is still there while
    // the engine shuts down.
    zarpo::testing::TempHome home;
    auto engine = makeEngine();
    juce::StringArray names;
    for (auto* f : engine->getPluginManager().pluginFormatManager.getFormats())
        names.add (f->getName());
    EXPECT_EQ (names, juce::StringArray ({ "VST3", "LADSPA", "LV2" }));
}

TEST (PluginManager, KnownListIsWrittenOnChangeAndReadBackInStoredOrder)
{
    zarpo::testing::TempHome home;
    const auto settingsFile = home.getAppDataFolder().getChildFile ("Settings.xml");
    {
        auto engine = makeEngine();
        auto& list = engine->getPluginManager().knownPluginList;
        list.addType (describe ("Zeta Verb", "VST3", "/plugins/zeta.vst3"));
        list.addType (describe ("Alpha Amp", "LADSPA", "/usr/lib/ladspa/alpha.so"));
        // Added last on purpose: the wait below looks for this name, so a file holding only the
        // first two entries does not end it.
        list.addType (describe ("Mid Synth", "LV2", "urn:mid"));

        // The list tells its listeners through the message loop; the file is written then, not
        // only when the engine goes (a crash later keeps the list).
        zarpo::testing::pumpUntil ([&] { return settingsFile.loadFileAsString().contains ("Mid Synth"); }, 30000);
        EXPECT_TRUE (settingsFile.loadFileAsString().contains ("Mid Synth"));
    }
    auto again = makeEngine();
    // The stored order is neither alphabetical nor grouped by format; a sorted list would start
    // with Alpha Amp and fail here.
    EXPECT_EQ (namesOf (again->getPluginManager().knownPluginList),
               juce::StringArray ({ "Zeta Verb", "Alpha Amp", "Mid Synth" }));
}

TEST (PluginManager, DamagedKnownListReadsAsEmpty)
{
    // Covers text that does not parse and well-formed XML under a root tag other than the list's
    // own.
    const char* cases[] = { "not xml at all <<<", "<OTHERTAG><PLUGIN name=\"x\"/></OTHERTAG>", "" };
    for (const auto* text : cases)
    {
        SCOPED_TRACE (text);
        zarpo::testing::TempHome home;
        const auto file = home.getAppDataFolder().getChildFile ("Settings.xml");
        file.getParentDirectory().createDirectory();
        {
            juce::PropertiesFile::Options options;
            options.storageFormat = juce::PropertiesFile::storeAsXML;
            juce::PropertiesFile props (file, options);
            props.setValue ("knownPluginList", juce::String (text));
            props.saveIfNeeded();
        }
        auto engine = makeEngine();
        EXPECT_EQ (engine->getPluginManager().knownPluginList.getNumTypes(), 0);
    }
}

TEST (PluginManager, AKnownListTheFrameworkWouldLoopOnReadsAsEmpty)
{
    // Written as the file holds it: the framework's own settings writer would loop on this value.
    zarpo::testing::TempHome home;
    const auto file = home.getAppDataFolder().getChildFile ("Settings.xml");
    file.getParentDirectory().createDirectory();
    // Once its entities are decoded, the value starts with an opening KNOWNPLUGINS tag that is
    // never closed.
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><VALUE name=\"knownPluginList\" val=\"&lt;KNOWNPLUGINS&gt;&lt;??&gt;r\"/></PROPERTIES>"));
    auto engine = makeEngine();
    EXPECT_EQ (engine->getPluginManager().knownPluginList.getNumTypes(), 0);
    // Changing an unrelated key leaves the settings with something to write; without a change the
    // file could keep its old text.
    engine->getPropertyStorage().getPropertiesFile().setValue ("another", 1);
    engine.reset();                             // saves: the damaged value is gone, not looped on
    EXPECT_FALSE (file.loadFileAsString().contains ("??"));
}

TEST (PluginManager, EngineAbortsARunningScanThroughTheReplacedCallback)
{
    zarpo::testing::TempHome home;
    int aborts = 0;
    {
        auto engine = makeEngine();
        // The callback writes to aborts while the engine is being destroyed, so the counter is
        // declared outside the engine's scope.
        engine->getPluginManager().abortCurrentPluginScan = [&aborts] { ++aborts; };
    }
    EXPECT_EQ (aborts, 1);
}
} // namespace zarpo::engine::testing

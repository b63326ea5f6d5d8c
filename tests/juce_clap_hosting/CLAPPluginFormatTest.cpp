/*
 * Checks the CLAP format class: where it searches, which files it accepts, what descriptions it
 * builds and how it creates instances. The tests follow the path of a scan, from search folders to
 * files, from files to descriptors and from a description back to a loaded plug-in. Fixture files
 * cover the good and the broken cases. Library handles come from one shared cache for the whole
 * process, so a load failure outlives the format object that met it. Tests that depend on the home
 * folder or an environment variable set it before creating the format.
 */
#include "juce_clap_hosting/CLAPPluginFormat.h"
#include "juce_clap_hosting/ClapDescriptions.h"
#include "juce_clap_hosting/DLLHandleCache.h"
#include "juce_clap_hosting/ClapTestFixtures.h"

#include <set>
#include <thread>
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/utsname.h>

namespace zarpo::testing::clap
{
namespace
{
/** Sets or clears an environment variable while alive, restoring the old value. */
struct ScopedEnvironment
{
    // The old value is copied into a string because the pointer from getenv may stop being valid
    // once setenv changes the variable. A null value removes the variable, which is a different
    // case from setting it to an empty string.
    ScopedEnvironment (const char* nameToUse, const char* value) : name (nameToUse)
    {
        if (const char* old = std::getenv (name))
            previous = old;
        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }

    ~ScopedEnvironment()
    {
        // A variable that did not exist before is removed again rather than left behind empty.
        if (previous.has_value())
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

    // Held as a pointer, not copied, so the text must outlive this object; a string literal does.
    const char* name;
    std::optional<std::string> previous;
};

juce::StringArray pathsOf (const juce::FileSearchPath& path)
{
    juce::StringArray paths;
    for (int i = 0; i < path.getNumPaths(); ++i)
        paths.add (path[i].getFullPathName());
    return paths;
}

// The machine name as uname gives it, for example x86_64, used to build the folder name inside a
// bundle. Empty if the call fails.
juce::String machineName()
{
    struct utsname identity {};
    return ::uname (&identity) == 0 ? juce::String (identity.machine) : juce::String();
}

juce::StringArray namesOf (const juce::OwnedArray<juce::PluginDescription>& found)
{
    juce::StringArray names;
    for (auto* d : found)
        names.add (d->name);
    return names;
}
} // namespace

TEST (CLAPPluginFormat, DefaultSearchFoldersComeFromClapPathThenTheTwoDefaults)
{
    TempHome home;
    // Worked out after TempHome is in place, so that it names the temporary home and not the real
    // one.
    const auto userFolder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".clap").getFullPathName();
    struct Case { const char* name; const char* value; juce::StringArray expected; };
    // Folders from the variable come first and in their order, and empty pieces are dropped:
    // "/a::/b" adds two folders, not three. Unset, empty and separator-only values all leave just
    // the two defaults.
    const Case cases[] = {
        { "two folders and an empty piece", "/a::/b", { "/a", "/b", userFolder, "/usr/lib/clap" } },
        { "unset", nullptr, { userFolder, "/usr/lib/clap" } },
        { "empty", "", { userFolder, "/usr/lib/clap" } },
        { "only separators", ":::", { userFolder, "/usr/lib/clap" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Set before the format is made and undone at the end of each pass, so one case cannot
        // leak into the next.
        ScopedEnvironment clapPath ("CLAP_PATH", c.value);
        juce::CLAPPluginFormat format;
        EXPECT_EQ (pathsOf (format.getDefaultLocationsToSearch()), c.expected);
    }
}

TEST (CLAPPluginFormat, FixedAnswersOfTheFormat)
{
    juce::CLAPPluginFormat format;
    EXPECT_EQ (format.getName(), "CLAP");
    EXPECT_TRUE (format.canScanForPlugins());
    EXPECT_FALSE (format.isTrivialToScan());
    EXPECT_FALSE (format.requiresUnblockedMessageThreadDuringCreation ({}));
    EXPECT_EQ (format.getNameOfPluginFromIdentifier ("/x/Some.clap"), "/x/Some.clap");

    EXPECT_TRUE (format.fileMightContainThisPluginType (fixture ("Gain")));
    EXPECT_TRUE (format.fileMightContainThisPluginType (fixture ("Synth")));   // a bundle folder
    // The name alone is not enough: the file must exist. The lines below also refuse a plain
    // folder and a relative path.
    EXPECT_FALSE (format.fileMightContainThisPluginType (fixture ("Missing")));
    EXPECT_FALSE (format.fileMightContainThisPluginType (fixtureFolder().getFullPathName()));
    EXPECT_FALSE (format.fileMightContainThisPluginType ("relative/Gain.clap"));

    juce::PluginDescription gone;
    gone.fileOrIdentifier = fixture ("Missing");
    EXPECT_FALSE (format.doesPluginStillExist (gone));
    auto gain = describe (format, fixture ("Gain"), "Fixture Gain");
    ASSERT_TRUE (gain.has_value());
    EXPECT_TRUE (format.doesPluginStillExist (*gain));
    EXPECT_FALSE (format.pluginNeedsRescanning (*gain));
    // Ten seconds off the stored time makes it differ from the file's real one, which is the sign
    // that the file changed since the scan.
    gain->lastFileModTime = gain->lastFileModTime - juce::RelativeTime::seconds (10);
    EXPECT_TRUE (format.pluginNeedsRescanning (*gain));
}

// Fills descriptions from hand-made descriptors, without loading a library. The "instrument"
// feature sets the flag but is not used as the category when another feature is there. A null
// feature list must behave like an empty one.
TEST (CLAPPluginFormat, DescriptionsFollowTheDescriptorsFeaturesAndId)
{
    const char* const instrument[] = { "instrument", "synthesizer", nullptr };
    const char* const effect[] = { "audio-effect", nullptr };
    const char* const none[] = { nullptr };
    struct Case { const char* name; const char* const* features; bool isInstrument; const char* category; };
    const Case cases[] = {
        { "instrument and synthesizer", instrument, true, "synthesizer" },
        { "only audio-effect", effect, false, "audio-effect" },
        { "empty feature list", none, false, "" },
        { "no feature list", nullptr, false, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const clap_plugin_descriptor_t descriptor { CLAP_VERSION, "abc", "Name", "Vendor", nullptr, nullptr, nullptr,
                                                    "2.1", "Words", c.features };
        juce::PluginDescription d;
        // A leftover value, to show that filling overwrites this field instead of leaving it
        // alone.
        d.deprecatedUid = 99;
        juce_clap_helpers::fillDescription (d, descriptor);
        EXPECT_EQ (d.isInstrument, c.isInstrument);
        EXPECT_EQ (d.category, c.category);
        EXPECT_EQ (d.pluginFormatName, "CLAP");
        EXPECT_EQ (d.name, "Name");
        EXPECT_EQ (d.descriptiveName, "Words");
        EXPECT_EQ (d.manufacturerName, "Vendor");
        EXPECT_EQ (d.version, "2.1");
        // The id is a hash that multiplies by 31 and adds each character: for "abc", 97 * 961 + 98
        // * 31 + 99 = 96354.
        EXPECT_EQ (d.uniqueId, 96354);
        EXPECT_EQ (d.deprecatedUid, 0);
    }

    // Bytes above 127 count as negative: 0xC3 0xA9 is -61, -87.
    EXPECT_EQ (juce_clap_helpers::getUniqueIdForPluginId ("\xc3\xa9"), -61 * 31 - 87);
}

// A file that yields nothing is not an error for a scan: missing files, refused inits and
// incomplete factories simply give an empty list. Names are compared in order, so the descriptors
// must keep the order the factory gives them.
TEST (CLAPPluginFormat, ListsOnlyUsableDescriptorsOfAFile)
{
    juce::CLAPPluginFormat format;
    struct Case { const char* file; juce::StringArray names; };
    const Case cases[] = {
        { "Gain", { "Fixture Gain" } },
        { "Shapes", { "Fixture Note Effect", "Fixture No Ports", "Fixture No Input", "Fixture Plain" } },
        { "Pair", { "Fixture First", "Fixture Second" } },
        { "NoGetFactory", {} },
        { "NoCreate", {} },
        { "InitRefuses", {} },
        { "Throws", {} },   // its second descriptor throws: not even the first is listed
        { "Missing", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto found = list (format, fixture (c.file));
        EXPECT_EQ (namesOf (found), c.names);
        for (auto* d : found)
        {
            EXPECT_EQ (d->fileOrIdentifier, fixture (c.file));
            // A scan reports stereo for each of these, even for "Fixture No Input". The real
            // channel counts are known only once an instance exists.
            EXPECT_EQ (d->numInputChannels, 2);
            EXPECT_EQ (d->numOutputChannels, 2);
            EXPECT_EQ (d->lastFileModTime, juce::File (fixture (c.file)).getLastModificationTime());
        }
    }

    const auto many = list (format, fixture ("Many"));
    // Listing stops at 1024 descriptors although the file offers more. Names count from zero, so
    // the last one kept is number 1023.
    ASSERT_EQ (many.size(), 1024);
    EXPECT_EQ (many.getLast()->name, "Many 1023");
}

TEST (CLAPPluginFormat, BundleIsOneEntryWhoseLibraryIsInsideIt)
{
    const auto bundle = fixture ("Synth");
    // On an x86_64 machine this is Contents/x86_64-linux/Synth.so inside the bundle folder.
    const auto inner = juce::File (bundle).getChildFile ("Contents").getChildFile (machineName() + "-linux").getChildFile ("Synth.so");
    ASSERT_TRUE (inner.existsAsFile());
    EXPECT_EQ (juce_clap_helpers::DLLHandleCache::getDLLFileFromBundle (bundle), inner);
    // A plain file has nothing inside to look for, so it stands for itself.
    EXPECT_EQ (juce_clap_helpers::DLLHandleCache::getDLLFileFromBundle (fixture ("Gain")), juce::File (fixture ("Gain")));

    juce::CLAPPluginFormat format;
    const auto found = format.searchPathsForPlugins (juce::FileSearchPath (fixtureFolder().getFullPathName()), true);
    EXPECT_TRUE (found.contains (bundle));
    // The recursive search must stop at the bundle, or its inner library could be listed a second
    // time. The added slash keeps the bundle's own path from counting as a match.
    for (const auto& f : found)
        EXPECT_FALSE (f.startsWith (bundle + "/")) << f;

    auto synth = describe (format, bundle, "Fixture Sine");
    ASSERT_TRUE (synth.has_value());
    // The description keeps the bundle path, not the inner library, and creating an instance below
    // has to resolve it again.
    EXPECT_EQ (synth->fileOrIdentifier, bundle);
    EXPECT_TRUE (synth->isInstrument);
    juce::String error;
    auto instance = format.createInstanceFromDescription (*synth, 48000.0, 64, error);
    ASSERT_NE (instance, nullptr) << error;
    EXPECT_EQ (instance->getName(), "Fixture Sine");
}

// Tries two ways to fail, a bundle without a library and a file that is no library. Both fall back
// to their own path as the library file, and the failed load leaves a handle without an entry in
// the shared cache.
TEST (CLAPPluginFormat, LibraryThatFailedOnceStaysFailedForTheRun)
{
    TempHome home;
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("plugins");
    ASSERT_TRUE (folder.createDirectory());
    const auto emptyBundle = folder.getChildFile ("Empty.clap");
    ASSERT_TRUE (emptyBundle.getChildFile ("Contents").createDirectory());
    const auto notALibrary = folder.getChildFile ("Later.clap");
    ASSERT_TRUE (notALibrary.replaceWithText ("not a library"));

    juce::CLAPPluginFormat format;
    for (const auto& path : { emptyBundle, notALibrary })
    {
        SCOPED_TRACE (path.getFileName());
        EXPECT_EQ (juce_clap_helpers::DLLHandleCache::getDLLFileFromBundle (path.getFullPathName()), path);
        EXPECT_EQ (list (format, path.getFullPathName()).size(), 0);
        EXPECT_EQ (juce_clap_helpers::DLLHandleCache::getInstance()->findOrCreateHandle (path.getFullPathName()).getEntry(), nullptr);
    }

    // A working library put in its place is not tried again before the program restarts.
    ASSERT_TRUE (juce::File (fixture ("Gain")).copyFileTo (notALibrary));
    // The file at this path is now a valid copy of the gain fixture, so an empty list can only
    // come from the remembered failure.
    EXPECT_EQ (list (format, notALibrary.getFullPathName()).size(), 0);
    juce::PluginDescription d;
    d.fileOrIdentifier = notALibrary.getFullPathName();
    // The id is computed by hand because a description cannot be scanned from a file that stays
    // failed.
    d.uniqueId = juce_clap_helpers::getUniqueIdForPluginId ("zarpo.fixture.gain");
    juce::String error;
    EXPECT_EQ (format.createInstanceFromDescription (d, 48000.0, 64, error), nullptr);
    EXPECT_EQ (error, "Unable to load CLAP plug-in file");
}

TEST (CLAPPluginFormat, CreationFindsThePluginByItsIdAndKeepsTheWorkingFolder)
{
    // The using declaration makes the protected callback version public, so the test can count
    // callbacks and see the error exactly as it is passed on.
    struct ExposedFormat : juce::CLAPPluginFormat
    {
        using juce::CLAPPluginFormat::createPluginInstance;
    } format;
    const auto before = juce::File::getCurrentWorkingDirectory();

    auto first = describe (format, fixture ("Pair"), "Fixture First");
    auto second = describe (format, fixture ("Pair"), "Fixture Second");
    ASSERT_TRUE (first.has_value() && second.has_value());

    juce::PluginDescription noSuchId = *first;
    // Same file, other id: the file loads but holds no match, and the name in the description must
    // not be used instead.
    noSuchId.uniqueId = 12345;
    juce::PluginDescription notAClapFile = *first;
    notAClapFile.fileOrIdentifier = fixtureFolder().getFullPathName();
    juce::PluginDescription noFactory = *first;
    noFactory.fileOrIdentifier = fixture ("NoCreate");

    struct Case { const char* name; juce::PluginDescription description; const char* loadedName; };
    const Case cases[] = {
        { "first of the pair", *first, "Fixture First" },
        { "second fails its init", *second, nullptr },
        { "an id the file does not have", noSuchId, nullptr },
        { "not a CLAP file", notAClapFile, nullptr },
        { "factory without create", noFactory, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::unique_ptr<juce::AudioPluginInstance> created;
        // Starts non-empty, so an empty error after success proves that the callback really
        // delivered one.
        juce::String error = "unset";
        int calls = 0;
        // The lambda writes to locals by reference, so it has to run before this call returns.
        // Success and failure alike must call it exactly once.
        format.createPluginInstance (c.description, 48000.0, 64,
                                     [&] (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& e)
                                     {
                                         ++calls;
                                         created = std::move (instance);
                                         error = e;
                                     });
        EXPECT_EQ (calls, 1);
        if (c.loadedName != nullptr)
        {
            ASSERT_NE (created, nullptr);
            EXPECT_EQ (created->getName(), c.loadedName);
            EXPECT_TRUE (error.isEmpty());
        }
        else
        {
            EXPECT_EQ (created, nullptr);
            EXPECT_EQ (error, "Unable to load CLAP plug-in file");
        }
        // Checked after failures too, since loading must put the working folder back on every way
        // out.
        EXPECT_EQ (juce::File::getCurrentWorkingDirectory(), before);
    }
}

TEST (CLAPPluginFormat, ScanOfTheFixtureFolderListsExactlyTheValidDescriptors)
{
    juce::CLAPPluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    for (const auto& file : format.searchPathsForPlugins (juce::FileSearchPath (fixtureFolder().getFullPathName()), true))
        format.findAllTypesForFile (found, file);

    // Gain 1, Many 1024 of 1500, Pair 2, Shapes 4 of 6, Sine 1, the Synth bundle 1; the broken
    // entries and factories nothing.
    EXPECT_EQ (found.size(), 1 + 1024 + 2 + 4 + 1 + 1);
    std::set<juce::String> keys;
    for (auto* d : found)
    {
        EXPECT_TRUE (d->name.isNotEmpty());
        // File and id together must be unique, since that pair is what finds a plug-in again; a
        // set drops duplicates, so equal sizes mean there were none.
        keys.insert (d->fileOrIdentifier + "/" + juce::String (d->uniqueId));
    }
    EXPECT_EQ (keys.size(), (size_t) found.size());
}

TEST (CLAPPluginFormat, ListingFromAnotherThreadRunsOnTheMessageThread)
{
    juce::CLAPPluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    std::atomic<bool> done { false };
    std::thread scanner ([&] { format.findAllTypesForFile (found, fixture ("Shapes")); done = true; });
    // The message loop has to keep running while the other thread lists. Joining first would block
    // the thread the listing waits for, and neither would go on. The flag is set after the listing
    // returns, and the results are read after the join.
    while (! done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    scanner.join();
    EXPECT_EQ (found.size(), 4);
}
} // namespace zarpo::testing::clap

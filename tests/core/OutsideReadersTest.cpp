#include <gtest/gtest.h>

#include "audio/AudioPluginTestEdit.h"
#include "audio/InternalPluginHelpers.h"
#include "composition/PluginNode.h"
#include "core/KeyboardShortcutManager.h"
#include "core/MidiSettingsFile.h"
#include "core/OscService.h"
#include "core/PresetManager.h"
#include "core/StashedPatch.h"
#include "engine/OutsideText.h"
#include "engine/PrivateFolder.h"
#include "engine/plugins/SamplerPlugin.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/WaveFiles.h"

#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zarpo
{
namespace
{
/** One kind of damaged input. Documents are framed per reader: value goes where the reader reads
    a text (a name, an identifier, a sample's data), inner inside its root. */
struct Damage
{
    enum class Kind { text, document, emptyFile, device, fifo };
    const char* name;
    Kind kind;
    std::string value {};      // for documents
    std::string inner {};      // for documents
    std::string text {};       // for a whole text
    bool base64 = false;       // the damage is in a Base64 block only: the XML itself is fine
};

std::string deepNesting (int depth)
{
    std::string text;
    text.reserve ((size_t) depth * 7);
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

const std::vector<Damage>& damages()
{
    static const std::vector<Damage> all = {
        { "processing instruction inside the root", Damage::Kind::text, {}, {}, "<e><??>r" },
        { "100,000-deep nesting", Damage::Kind::document, "x", deepNesting (100000) },
        { "a stray invalid UTF-8 byte", Damage::Kind::document, "x\xfb", "" },
        { "negative Base64 size", Damage::Kind::document, "-1.AAAA", "", {}, true },
        { "oversized Base64 size", Damage::Kind::document, "2000000000.AAAA", "", {}, true },
        { "empty file", Damage::Kind::emptyFile },
        { "device", Damage::Kind::device },
        { "FIFO", Damage::Kind::fifo },
    };
    return all;
}

/** A drum node playing a live drum sampler at its default kit; the node lets go of the sampler
    before both go. */
struct LiveDrumNode
{
    explicit LiveDrumNode (testing::AudioPluginTestEdit& edit) : sampler (edit.make<engine::SamplerPlugin>())
    {
        node.internalType = "kavrik";
        node.plugin = sampler.get();
        configureKavrikDefaults (*sampler);
    }
    ~LiveDrumNode() { node.plugin = nullptr; }

    juce::ReferenceCountedObjectPtr<engine::SamplerPlugin> sampler;
    PluginNode node;
};

/** A good sample for the drum sampler's slot 0, as the program stores it. */
juce::String goodSampleData()
{
    const char bytes[] = "RIFF-good-sample";
    return juce::MemoryBlock (bytes, sizeof (bytes)).toBase64Encoding();
}

juce::String presetDocument (const std::string& value, const std::string& inner)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZarpoPreset formatVersion=\"1\">"
           "<Metadata name=\"Damaged\" category=\"Kavrik\" nodeType=\"3\" internalType=\"kavrik\"/>"
           "<NodeState internalType=\"kavrik\"><CustomSamples><Sample slot=\"0\" name=\"kick\" data=\""
           + juce::String::fromUTF8 (value.data(), (int) value.size()) + "\"/></CustomSamples>"
           + juce::String (inner) + "</NodeState></ZarpoPreset>";
}

/** The document's bytes as they lie in a file: a stray byte stays a stray byte. */
std::string presetBytes (const std::string& value, const std::string& inner)
{
    auto text = presetDocument ("@VALUE@", inner).toStdString();
    text.replace (text.find ("@VALUE@"), 7, value);
    return text;
}

std::string midiBytes (const std::string& value, const std::string& inner)
{
    return "<MidiSettings baseOctave=\"3\" qwertyVelocity=\"0.8\"><EnabledDevices><Device identifier=\"" + value
           + "\"/></EnabledDevices>" + inner + "</MidiSettings>";
}

std::string shortcutBytes (const std::string& value, const std::string& inner)
{
    return "<ZarpoPreferences><KeyboardShortcuts><Binding command=\"undo\" keyCode=\"" + value
           + "\" modifiers=\"0\"/></KeyboardShortcuts>" + inner + "</ZarpoPreferences>";
}

std::string oscBytes (const std::string& value, const std::string& inner)
{
    return "<OscService receivePort=\"9100\" sendHost=\"" + value + "\" sendPort=\"9101\" enabled=\"0\">" + inner
           + "</OscService>";
}

std::string clipboardBytes (const std::string& value, const std::string& inner)
{
    return "<CompositionNode type=\"0\" name=\"" + value + "\">" + inner + "</CompositionNode>";
}

/** Plants the damage at path: the framed document, an empty file, a link to a device or a FIFO. */
void plant (const Damage& damage, const juce::File& path,
            const std::function<std::string (const std::string&, const std::string&)>& frame)
{
    path.getParentDirectory().createDirectory();
    path.deleteFile();
    switch (damage.kind)
    {
        case Damage::Kind::text:
            ASSERT_TRUE (path.replaceWithData (damage.text.data(), damage.text.size()));
            break;
        case Damage::Kind::document:
        {
            const auto bytes = frame (damage.value, damage.inner);
            ASSERT_TRUE (path.replaceWithData (bytes.data(), bytes.size()));
            break;
        }
        case Damage::Kind::emptyFile:
            ASSERT_TRUE (path.create());
            break;
        case Damage::Kind::device:
            ASSERT_EQ (::symlink ("/dev/zero", path.getFullPathName().toRawUTF8()), 0);
            break;
        case Damage::Kind::fifo:
            ASSERT_EQ (::mkfifo (path.getFullPathName().toRawUTF8(), 0600), 0);
            break;
    }
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

/** A folder of its own for each test, removed afterwards. */
class OutsideReadersTest : public ::testing::Test
{
protected:
    juce::File folder (const juce::String& name) const { return temp.getFolder().getChildFile (name); }

    testing::ScopedTempDirectory temp;
};
} // namespace

TEST_F (OutsideReadersTest, EveryReaderRefusesDamagedInputAndLosesNothingElse)
{
    testing::AudioPluginTestEdit edit;
    const auto samples = engine::privatefolder::inUserRoot ("zarpo_kavrik_samples");

    for (const auto& damage : damages())
    {
        SCOPED_TRACE (damage.name);
        const bool isFile = damage.kind != Damage::Kind::text && damage.kind != Damage::Kind::document;

        // Presets: the damaged file costs only itself; the catalogue keeps the good one. A preset
        // whose only damage is its sample's Base64 is listed, and applying it to the drum sampler
        // keeps the slot's own sound and writes nothing.
        {
            SCOPED_TRACE ("presets and the preset catalogue");
            const auto root = folder ("Presets " + juce::String (damage.name));
            const auto good = root.getChildFile ("Kavrik/good.zpp");
            const auto goodText = presetDocument (goodSampleData().toStdString(), "");
            good.getParentDirectory().createDirectory();
            ASSERT_TRUE (good.replaceWithText (goodText.replace ("Damaged", "Good")));
            const auto bad = root.getChildFile ("Kavrik/bad.zpp");
            plant (damage, bad, presetBytes);

            PresetManager manager (root);
            manager.scanPresets();
            juce::StringArray names;
            for (const auto& p : manager.getPresets())
                names.add (p.name);
            EXPECT_EQ (names, damage.base64 ? juce::StringArray ({ "Damaged", "Good" }) : juce::StringArray ({ "Good" }));

            PresetInfo badInfo;
            badInfo.file = bad;
            badInfo.name = "Damaged";
            if (! damage.base64)
            {
                EXPECT_TRUE (PresetManager::parsePresetFile (bad).name.isEmpty());
                EXPECT_FALSE (PresetManager::loadPresetState (badInfo).isValid());
            }
            else
            {
                LiveDrumNode drums (edit);
                const auto defaultMedia = drums.sampler->getSoundMedia (0);
                const auto filesBefore = samples.findChildFiles (juce::File::findFiles, false).size();
                manager.applyPresetToNode (badInfo, &drums.node);
                EXPECT_EQ (drums.sampler->getSoundMedia (0), defaultMedia);
                EXPECT_EQ (samples.findChildFiles (juce::File::findFiles, false).size(), filesBefore);
            }
        }

        // The drum sampler's sample data as a node carries it.
        if (damage.base64)
        {
            SCOPED_TRACE ("drum sampler data");
            LiveDrumNode drums (edit);
            auto& node = drums.node;
            auto& sampler = drums.sampler;
            const auto defaultMedia = sampler->getSoundMedia (0);
            const auto filesBefore = samples.findChildFiles (juce::File::findFiles, false);
            node.customSamples = { { 0, "kick", juce::String (damage.value) }, { 1, "snare", goodSampleData() } };
            applyStashedPatchToLivePlugin (node);
            EXPECT_EQ (sampler->getSoundMedia (0), defaultMedia);
            EXPECT_EQ (sampler->getSoundName (1), "snare") << "the good sample beside it is lost";
            // Only the good sample's file may be new.
            for (const auto& f : samples.findChildFiles (juce::File::findFiles, false))
            {
                if (! filesBefore.contains (f))
                    EXPECT_EQ (f.getFullPathName(), sampler->getSoundMedia (1));
            }
        }
        if (damage.base64)
            continue;   // the remaining readers hold no Base64

        // MIDI settings: nothing read, the file left as it was.
        {
            SCOPED_TRACE ("MIDI settings");
            const auto file = folder ("midi " + juce::String (damage.name)).getChildFile ("midi_settings.xml");
            plant (damage, file, midiBytes);
            const auto before = damage.kind == Damage::Kind::document ? bytesOf (file) : juce::MemoryBlock();
            EXPECT_FALSE (MidiSettingsFile::read (file).has_value());
            if (damage.kind == Damage::Kind::document)
            {
                EXPECT_EQ (bytesOf (file), before);
            }
        }

        // Keyboard shortcuts and OSC settings as their readers get them from a file: the bindings
        // and the service's settings stay as they were.
        {
            SCOPED_TRACE ("keyboard shortcuts");
            const auto file = folder ("keys " + juce::String (damage.name)).getChildFile ("preferences.xml");
            plant (damage, file, shortcutBytes);
            KeyboardShortcutManager shortcuts;
            shortcuts.setKeyForCommand ("copy", juce::KeyPress ('k', juce::ModifierKeys::ctrlModifier, 0));
            const auto xml = engine::outsidetext::parseXmlFile (file);
            EXPECT_EQ (xml, nullptr);
            shortcuts.setState (xml != nullptr ? xml->getChildByName ("KeyboardShortcuts") : nullptr);
            EXPECT_EQ (shortcuts.getKeyForCommand ("copy"), juce::KeyPress ('k', juce::ModifierKeys::ctrlModifier, 0));
        }
        {
            SCOPED_TRACE ("OSC settings");
            const auto file = folder ("osc " + juce::String (damage.name)).getChildFile ("osc.xml");
            plant (damage, file, oscBytes);
            OscService osc;
            juce::ValueTree kept ("OscService");
            kept.setProperty ("receivePort", 9200, nullptr);
            osc.setState (kept);
            const auto xml = engine::outsidetext::parseXmlFile (file);
            EXPECT_EQ (xml, nullptr);
            if (xml != nullptr)
                osc.setState (juce::ValueTree::fromXml (*xml));
            EXPECT_EQ ((int) osc.getState()["receivePort"], 9200);
        }

        // Clipboard text: the same damage as text; a file cannot be pasted.
        if (! isFile || damage.kind == Damage::Kind::emptyFile)
        {
            SCOPED_TRACE ("clipboard text");
            std::string bytes = damage.kind == Damage::Kind::text       ? damage.text
                                : damage.kind == Damage::Kind::document ? clipboardBytes (damage.value, damage.inner)
                                                                        : std::string();
            const auto text = juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size()));
            EXPECT_EQ (engine::outsidetext::parseWholeXml (text), nullptr);
        }
    }
}

TEST_F (OutsideReadersTest, AFavouriteToggleWhoseWriteFailsKeepsThePresetWhole)
{
    const auto root = folder ("Presets");
    const auto file = root.getChildFile ("Pattern/long.zpp");
    file.getParentDirectory().createDirectory();
    // Larger than the limit below, so the rewrite is cut short as on a full disk.
    juce::XmlElement xml ("ZarpoPreset");
    auto* meta = xml.createNewChildElement ("Metadata");
    meta->setAttribute ("name", "Long");
    meta->setAttribute ("category", "Pattern");
    meta->setAttribute ("description", juce::String::repeatedString ("a long description ", 2000));
    meta->setAttribute ("favorite", "0");
    xml.createNewChildElement ("NodeState");
    ASSERT_TRUE (file.replaceWithText (xml.toString()));
    const auto before = bytesOf (file);

    PresetManager manager (root);
    manager.scanPresets();
    ASSERT_EQ (manager.getPresets().size(), 1u);
    auto preset = manager.getPresets().front();
    {
        testing::ScopedFileSizeLimit limit (4096);
        ASSERT_TRUE (limit.isApplied());
        manager.setFavorite (preset, true);
    }

    EXPECT_EQ (bytesOf (file), before);
    EXPECT_FALSE (preset.favorite);
    manager.scanPresets();
    ASSERT_EQ (manager.getPresets().size(), 1u);
    EXPECT_EQ (manager.getPresets().front().name, "Long");
    EXPECT_FALSE (manager.getPresets().front().favorite);
    EXPECT_TRUE (root.findChildFiles (juce::File::findFiles, true, ".*").isEmpty()) << "a temporary file is left";

    // Without the limit the same toggle goes through.
    manager.setFavorite (preset, true);
    EXPECT_TRUE (preset.favorite);
    manager.scanPresets();
    EXPECT_TRUE (manager.getPresets().front().favorite);
}
} // namespace zarpo

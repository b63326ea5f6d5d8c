/*
 * Checks the cache that turns audio files into base64 text, and the use a Waveform node makes of
 * such text when it is restored and saved again. The text counts as standard only if it is exactly
 * what encoding the bytes would give. Several checks compare string addresses and not contents,
 * because they are about sharing one buffer instead of encoding or copying it again.
 */
#include "composition/EmbeddedAudioText.h"

#include "composition/NodeAudio.h"
#include "composition/Waveform.h"
#include "support/TempHome.h"
#include "support/WaveFiles.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace zarpo;

namespace
{
juce::MemoryBlock bytesOf (const char* text)
{
    // strlen leaves out the closing zero, so "f" is a block of one byte.
    return juce::MemoryBlock (text, std::strlen (text));
}

struct EmbeddedAudioTextFixture : ::testing::Test
{
    zarpo::testing::TempHome home;
    zarpo::testing::ScopedTempDirectory temp;

    juce::File writeFile (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = temp.getFolder().getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }
};
} // namespace

TEST (EmbeddedAudioText, OnlyTheStandardFormOfTheBytesCounts)
{
    struct Case { const char* bytes; const char* text; bool standard; };
    // Several texts can decode to the same bytes. The byte of "f" is 01100110, which splits into
    // 011001 (Z) and 10 padded with four zero bits (g). An "h" sets the lowest of those padding
    // bits, which decoding throws away, so "Zh==" also reads as "f" but is not the standard form.
    const Case cases[] = {
        { "f", "Zg==", true },
        { "f", "Zh==", false },        // stray bits in the padded group
        { "fo", "Zm8=", true },
        { "fo", "Zm9=", false },
        { "foo", "Zm9v", true },
        { "foob", "Zm9v\nYg==", false },   // a line break
        { "foob", "Zm9vYg==", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (EmbeddedAudioText::isStandardFormOf (c.text, bytesOf (c.bytes)), c.standard);
    }
}

TEST_F (EmbeddedAudioTextFixture, TheTextIsEncodedOnceAndAgainForANewFile)
{
    EmbeddedAudioText cache;
    const auto first = writeFile ("a.wav", bytesOf ("first bytes"));
    const auto one = cache.textFor (first);
    ASSERT_TRUE (one.has_value());
    EXPECT_EQ (*one, nodeaudio::toBase64 (bytesOf ("first bytes")));
    // A juce::String shares its characters between copies, so equal addresses mean that the stored
    // text was returned.
    EXPECT_EQ (cache.textFor (first)->toRawUTF8(), one->toRawUTF8());   // the same text, not encoded again

    // Another file, and the same file written anew, are encoded afresh.
    const auto second = writeFile ("b.wav", bytesOf ("second bytes!"));
    EXPECT_EQ (*cache.textFor (second), nodeaudio::toBase64 (bytesOf ("second bytes!")));
    // The new content is moved over the old file, so the path stays the same while the file behind
    // it changes. A cache that looked only at the path would return the old text.
    juce::TemporaryFile replacement (second);
    replacement.getFile().replaceWithText ("third");
    ASSERT_TRUE (replacement.overwriteTargetFileWithTemporary());
    EXPECT_EQ (*cache.textFor (second), nodeaudio::toBase64 (bytesOf ("third")));

    // Nothing to embed, as for a file that cannot be read.
    EXPECT_FALSE (cache.textFor (temp.getFolder().getChildFile ("missing.wav")).has_value());
    EXPECT_FALSE (cache.textFor (writeFile ("empty.wav", {})).has_value());
}

TEST_F (EmbeddedAudioTextFixture, ARestoredNodeSavesTheStandardFormWhateverItWasGiven)
{
    const auto wave = temp.getFolder().getChildFile ("source.wav");
    zarpo::testing::writeWaveFile (wave, 1, 8000.0, 1001, [] (int, int i) { return 0.001f * (float) (i % 50); });
    juce::MemoryBlock bytes;
    ASSERT_TRUE (wave.loadFileAsData (bytes));
    const auto standard = nodeaudio::toBase64 (bytes);

    struct Case { const char* name; juce::String text; };
    // The break after 76 characters leaves the encoded bytes unchanged, so only the form of the
    // text differs between the cases.
    const Case cases[] = { { "standard", standard },
                           { "with line breaks", standard.substring (0, 76) + "\r\n" + standard.substring (76) } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree tree ("CompositionNode");
        tree.setProperty ("embeddedAudio", c.text, nullptr);
        tree.setProperty ("embeddedAudioName", "Loop", nullptr);
        Waveform node;
        node.setState (tree);
        const auto saved = node.getState()["embeddedAudio"].toString();
        EXPECT_EQ (saved, standard);
        // Standard text comes back in the very buffer that was given, while the other case has to
        // be encoded anew and so has its own.
        EXPECT_EQ (saved.toRawUTF8() == c.text.toRawUTF8(), c.text == standard);   // shared only when standard
    }
}

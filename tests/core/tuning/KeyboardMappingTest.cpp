/*
 * Feeds keyboard mapping text to parseKBMData and checks either the fields of the result or the
 * reason carried by the TuningError. The text is read line by line in a fixed order: map size,
 * first note, last note, middle note, reference note, reference frequency, octave degree, then one
 * line for each key.
 */
#include "core/tuning/KeyboardMapping.h"

#include "core/tuning/TuningError.h"
#include "support/TuningFiles.h"

#include <gtest/gtest.h>

namespace zarpo::Tunings
{
TEST (KeyboardMapping, ReadsTheHeaderAndTheKeys)
{
    const auto mapping = parseKBMData (testing::whiteKeysMappingText());
    EXPECT_EQ (mapping.count, 12);
    EXPECT_EQ (mapping.firstMidi, 0);
    EXPECT_EQ (mapping.lastMidi, 127);
    EXPECT_EQ (mapping.middleNote, 60);
    EXPECT_EQ (mapping.tuningConstantNote, 69);
    EXPECT_DOUBLE_EQ (mapping.tuningFrequency, 440.0);
    EXPECT_EQ (mapping.octaveDegrees, 7);
    // The index counts keys up from the middle note and the value is a scale degree, with -1 for
    // an unmapped key. Index 9 is note 69 and holds degree 5.
    EXPECT_EQ (mapping.keys, (std::vector<int> { 0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6 }));

    // Keys the file does not list are unmapped.
    const auto shortList = parseKBMData ("4\n0\n127\n60\n60\n261.6\n4\n0\n1\n");
    // The map size is 4 but two key lines follow, so the result is padded with -1 up to the map
    // size.
    EXPECT_EQ (shortList.keys, (std::vector<int> { 0, 1, -1, -1 }));
}

TEST (KeyboardMapping, TheDefaultIsLinearWithNote69At440Hz)
{
    const auto mapping = defaultKeyboardMapping();
    EXPECT_EQ (mapping.count, 0);
    EXPECT_EQ (mapping.middleNote, 60);
    EXPECT_EQ (mapping.tuningConstantNote, 69);
    EXPECT_DOUBLE_EQ (mapping.tuningFrequency, 440.0);
}

TEST (KeyboardMapping, ValuesOutsideWhatMidiAndTheFormatAllowAreRefused)
{
    struct Case
    {
        const char* name;
        const char* text;
        const char* reason;
    };
    // Each text breaks one rule, so its reason can come from that rule alone. Keys are numbered
    // from 0 in the messages: in "0, y" the bad entry is key 1. The number -1 is refused as an
    // entry even though it is the stored value for an unmapped key; the text has to say x.
    const Case cases[] = {
        { "empty", "", "ends before its map size" },
        { "header cut short", "12\n0\n127\n60\n69\n", "ends before its reference frequency" },
        { "negative map size", "-1\n0\n127\n60\n69\n440\n0\n", "map size -1 is outside" },
        { "map size too large", "100000\n0\n127\n60\n69\n440\n0\n", "map size 100000 is outside" },
        { "first note past MIDI", "0\n128\n127\n60\n69\n440\n0\n", "first note 128" },
        { "last note below first", "0\n64\n10\n60\n69\n440\n0\n", "below its first note" },
        { "middle note past MIDI", "0\n0\n127\n200\n69\n440\n0\n", "middle note 200" },
        { "reference note negative", "0\n0\n127\n60\n-1\n440\n0\n", "reference note -1" },
        { "zero frequency", "0\n0\n127\n60\n69\n0\n0\n", "not positive" },
        { "negative frequency", "0\n0\n127\n60\n69\n-440.0\n0\n", "not positive" },
        { "frequency a word", "0\n0\n127\n60\n69\nA4\n0\n", "Invalid reference frequency" },
        { "negative octave degree", "0\n0\n127\n60\n69\n440\n-7\n", "octave degree -7" },
        { "more keys than the map size", "2\n0\n127\n60\n69\n440\n2\n0\n1\n0\n", "has 2 keys but lists 3" },
        { "a key that is neither a degree nor x", "2\n0\n127\n60\n69\n440\n2\n0\ny\n", "Invalid entry 'y' for key 1" },
        { "a negative degree", "2\n0\n127\n60\n69\n440\n2\n0\n-1\n", "Invalid entry '-1'" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        try
        {
            parseKBMData (c.text);
            // This does not leave the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        }
        catch (const TuningError& error)
        {
            EXPECT_NE (std::string (error.what()).find (c.reason), std::string::npos) << error.what();
        }
    }
}
} // namespace zarpo::Tunings

/*
 * Checks what outsidetext::readValueTree accepts and refuses. The bytes come either from the
 * framework's own writer, fed a tree with many kinds of value, or from helpers that join names,
 * counts, type markers and payloads by hand, so that a single field can be made false. Both kinds
 * go through read, which passes on the pointer and the length. A refusal shows as an invalid tree,
 * and most tests also look at the error text.
 */
#include <gtest/gtest.h>

#include "engine/OutsideText.h"

#include <string>
#include <vector>

namespace zarpo::engine::testing
{
namespace
{
std::string bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    return { static_cast<const char*> (stream.getData()), stream.getDataSize() };
}

juce::ValueTree read (const std::string& bytes, juce::String* error = nullptr)
{
    return outsidetext::readValueTree (bytes.data(), bytes.size(), error);
}

/** A count as the framework's writer puts it. */
std::string count (int value)
{
    juce::MemoryOutputStream stream;
    stream.writeCompressedInt (value);
    return { static_cast<const char*> (stream.getData()), stream.getDataSize() };
}

// Names end with a zero byte in this format. std::string (text) leaves out the literal's own
// terminator, so it is added back here.
std::string name (const char* text) { return std::string (text) + '\0'; }

/** depth trees, each the only child of the one above, written by hand: the framework's writer
    recurses and could not write the deepest of them. */
std::string nestedTrees (int depth)
{
    // Counts stand ahead of what they count and nothing closes a tree, so a plain loop can append
    // the levels. A depth of 3 gives T 0 1, T 0 1, T 0 0: no properties and one child each, until
    // the last has no child.
    std::string bytes;
    for (int level = 0; level < depth; ++level)
        bytes += name ("T") + count (0) + count (level + 1 < depth ? 1 : 0);
    return bytes;
}

/** A root with one property "p" holding arrays nested depth deep. */
std::string nestedArrays (int depth)
{
    // Each array's size covers everything inside it, so the heads are made from the inside out
    // and written from the outside in.
    const std::string innermost = count (1) + '\x03';   // false
    std::vector<std::string> heads;
    size_t inside = innermost.size();
    for (int level = 0; level < depth; ++level)
    {
        const auto items = count (1);
        // The size covers the type marker, the item count and the items. innermost is 3 bytes, so
        // the first head claims 2 + 3 + 1 = 6 and is itself 5 bytes long; inside becomes 8, and
        // the next head out claims 2 + 8 + 1 = 11.
        auto head = count ((int) (items.size() + inside + 1)) + '\x07' + items;
        inside += head.size();
        heads.push_back (std::move (head));
    }
    std::string value;
    value.reserve (inside);
    for (auto it = heads.rbegin(); it != heads.rend(); ++it)
        value += *it;
    value += innermost;
    return name ("R") + count (1) + name ("p") + value + count (0);
}

/** One tree of every kind of value the framework writes, children and arrays included. */
juce::ValueTree everyKind()
{
    juce::ValueTree root ("ZarpoProject");
    root.setProperty ("int", 42, nullptr);
    root.setProperty ("negative", -7, nullptr);
    root.setProperty ("int64", (juce::int64) 1 << 40, nullptr);
    root.setProperty ("double", 0.125, nullptr);
    root.setProperty ("yes", true, nullptr);
    root.setProperty ("no", false, nullptr);
    // The literal is split before the e because a hex escape takes in every hex digit that follows
    // it.
    root.setProperty ("text", juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e"), nullptr);
    root.setProperty ("empty", juce::String(), nullptr);
    // The explicit length keeps the leading zero byte, where a C string would end.
    root.setProperty ("blob", juce::var (juce::MemoryBlock ("\x00\x01\x02\xff", 4)), nullptr);
    juce::Array<juce::var> inner { 1, "two", juce::Array<juce::var> { 3.0, false } };
    root.setProperty ("array", inner, nullptr);
    root.setProperty ("none", juce::var(), nullptr);
    juce::ValueTree child ("Nodes");
    for (int i = 0; i < 3; ++i)
    {
        juce::ValueTree node ("Node");
        node.setProperty ("index", i, nullptr);
        node.appendChild (juce::ValueTree ("Leaf"), nullptr);
        child.appendChild (node, nullptr);
    }
    root.appendChild (child, nullptr);
    root.appendChild (juce::ValueTree ("Empty"), nullptr);
    return root;
}
} // namespace

TEST (OutsideValueTree, TheFrameworksOwnWriterRoundTrips)
{
    const auto tree = everyKind();
    const auto bytes = bytesOf (tree);
    juce::String error;
    const auto back = read (bytes, &error);
    ASSERT_TRUE (back.isValid()) << error;
    EXPECT_TRUE (back.isEquivalentTo (tree)) << back.toXmlString();
    // Writing the result again must give the same bytes, so property order and the type marker of
    // each value count as well.
    EXPECT_EQ (bytesOf (back), bytes);

    // Bytes after the tree are not part of it, as the framework reads them.
    EXPECT_TRUE (read (bytes + "trailing").isEquivalentTo (tree));
}

TEST (OutsideValueTree, NestingIsRefusedPastTheLimitBeforeAnyRecursiveRead)
{
    struct Case { const char* label; std::string bytes; bool accepted; };
    // Cases one level apart pin the limit exactly. At 100,000 levels a reader that recursed once
    // per level could run out of stack instead of returning an error.
    const Case cases[] = {
        { "trees at the limit", nestedTrees (outsidetext::maxNestingDepth), true },
        { "trees one past the limit", nestedTrees (outsidetext::maxNestingDepth + 1), false },
        { "trees 100,000 deep", nestedTrees (100000), false },
        // the root tree is one level, each array another
        { "arrays at the limit", nestedArrays (outsidetext::maxNestingDepth - 1), true },
        { "arrays one past the limit", nestedArrays (outsidetext::maxNestingDepth), false },
        { "arrays 100,000 deep", nestedArrays (100000), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::String error;
        const auto tree = read (c.bytes, &error);
        EXPECT_EQ (tree.isValid(), c.accepted) << error;
        if (! c.accepted)
        {
            EXPECT_TRUE (error.contains ("nested too deep")) << error;
        }
    }
}

TEST (OutsideValueTree, CountsAndSizesMustFitTheBytesThatFollow)
{
    const auto root = name ("R");
    const auto noChildren = count (0);
    // Wraps one value as the only property of a childless root. A value is its size, a one-byte
    // marker and the payload, and the size includes the marker: an int of size 3 has 2 bytes of
    // payload, too few for an int.
    const auto property = [&] (const std::string& value) { return root + count (1) + name ("p") + value + noChildren; };
    struct Case { const char* label; std::string bytes; };
    // The lengths passed to std::string keep the exact bytes, zeros included. A count that starts
    // with \x05 announces five bytes of number, one more than an int holds. \xe2\x82 begins a
    // three-byte UTF-8 character and lacks its last byte.
    const Case cases[] = {
        { "negative property count", root + count (-1) + noChildren },
        { "property count past the data", root + count (1000) + noChildren },
        { "negative child count", root + count (0) + count (-2) },
        { "child count of two billion", root + count (0) + count (2000000000) + nestedTrees (1) },
        { "binary size of two billion", property (count (2000000000) + '\x08' + "abcd") },
        { "negative value size", property (count (-1) + '\x08') },
        { "text size past the data", property (count (100) + '\x05' + "short") },
        { "int of the wrong size", property (count (3) + '\x01' + "ab") },
        { "negative array count", property (count (2) + '\x07' + count (-1)) },
        { "array count past its size", property (count (3) + '\x07' + count (50) + '\x00') },
        { "array items past its size", property (count (2) + '\x07' + count (1) + count (1) + '\x02') },
        { "count of more than four bytes", root + std::string ("\x05" "abcde", 6) + noChildren },
        { "empty type", name ("") + count (0) + count (0) },
        { "child with an empty type", root + count (0) + count (1) + name ("") + count (0) + count (0) },
        { "property without a name", root + count (1) + name ("") + count (1) + '\x02' + noChildren },
        { "name that is not UTF-8", name ("R\xc3") + count (0) + noChildren },
        { "text that is not UTF-8", property (count (4) + '\x05' + std::string ("\xe2\x82\0", 3)) },
        { "name without its end", "Root" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::String error;
        EXPECT_FALSE (read (c.bytes, &error).isValid());
        EXPECT_TRUE (error.startsWith ("not a value tree")) << error;
    }
    EXPECT_FALSE (outsidetext::readValueTree (nullptr, 0).isValid());
}

TEST (OutsideValueTree, DataCutAnywhereIsRefused)
{
    const auto bytes = bytesOf (everyKind());
    // The counts ahead of the data promise everything up to the last byte, so each shorter length
    // leaves something unfinished.
    for (size_t length = 1; length < bytes.size(); ++length)
        EXPECT_FALSE (read (bytes.substr (0, length)).isValid()) << "cut at " << length << " of " << bytes.size();
}
} // namespace zarpo::engine::testing

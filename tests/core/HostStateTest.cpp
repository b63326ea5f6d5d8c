/*
 * Checks the byte form in which a project tree is stored as a state: a fixed header with magic,
 * version, length and checksum, then the serialised tree. The helpers supply a tree, from a demo
 * resource or built by hand, and its plain serialised bytes. A test typically encodes a tree,
 * alters or shortens the bytes where refusal is wanted, and decodes the result. The plain bytes
 * serve both as the expected payload behind the header and as the older, unframed form that decode
 * must still accept.
 */
#include "DemoProjects.h"
#include "core/HostState.h"
#include "engine/OutsideText.h"

#include <ZarpoBinaryData.h>
#include <gtest/gtest.h>

#include <cstring>

namespace zarpo
{
namespace
{
// Gives an invalid tree when the resource name is unknown, so callers must check isValid before
// comparing. The resource's byte count is passed on, so no terminator is needed in the data.
juce::ValueTree demoTree (const char* resourceName)
{
    int size = 0;
    const auto* data = ZarpoBinaryData::getNamedResource (resourceName, size);
    if (data == nullptr)
        return {};
    return juce::ValueTree::fromXml (juce::String::fromUTF8 (data, size));
}

juce::MemoryBlock bareBytes (const juce::ValueTree& tree)
{
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream stream (bytes, false);
    tree.writeToStream (stream);
    // MemoryOutputStream grows its block ahead of need. Flushing trims the block to the bytes
    // written; without it getSize could exceed the real payload and the size and checksum
    // comparisons would fail.
    stream.flush();
    return bytes;
}

// The root type matters: decode refuses a frame whose tree has another root, as the EDIT case
// below shows.
juce::ValueTree smallProject()
{
    juce::ValueTree tree ("ZarpoProject");
    tree.setProperty ("tempo", 96.0, nullptr);
    juce::ValueTree nodes ("Nodes");
    for (int i = 0; i < 20; ++i)
    {
        juce::ValueTree node ("CompositionNode");
        node.setProperty ("name", "node " + juce::String (i), nullptr);
        nodes.appendChild (node, nullptr);
    }
    tree.appendChild (nodes, nullptr);
    return tree;
}
} // namespace

TEST (HostState, TheFrameIsLaidOutAsDocumented)
{
    EXPECT_EQ (hoststate::crc32 ("123456789", 9), 0xcbf43926u);   // the check value of CRC-32

    const auto tree = smallProject();
    const auto payload = bareBytes (tree);
    const auto framed = hoststate::encode (tree);
    // Must stop the test on failure, because the lines below read the header and payload at fixed
    // offsets.
    ASSERT_EQ (framed.getSize(), hoststate::headerBytes + payload.getSize());
    const auto* bytes = static_cast<const juce::uint8*> (framed.getData());
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "ZPHS");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), 1u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt64 (bytes + 8), (juce::uint64) payload.getSize());
    // The checksum covers the payload alone and sits after the 4-byte magic, 4-byte version and
    // 8-byte length: 4 + 4 + 8 = 16.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 16), hoststate::crc32 (payload.getData(), payload.getSize()));
    EXPECT_EQ (std::memcmp (bytes + hoststate::headerBytes, payload.getData(), payload.getSize()), 0);

    juce::String error;
    EXPECT_TRUE (hoststate::decode (framed.getData(), framed.getSize(), &error).isEquivalentTo (tree)) << error;
}

TEST (HostState, EveryDemoProjectComesBackThroughTheFrameAndTheBareReader)
{
    for (const auto& demo : demos::getDemos())
    {
        SCOPED_TRACE (demo.resourceName);
        const auto tree = demoTree (demo.resourceName);
        ASSERT_TRUE (tree.isValid());
        juce::String error;
        const auto bare = bareBytes (tree);
        EXPECT_TRUE (engine::outsidetext::readValueTree (bare.getData(), bare.getSize(), &error).isEquivalentTo (tree)) << error;
        // An older, unframed state is the bare tree.
        EXPECT_TRUE (hoststate::decode (bare.getData(), bare.getSize(), &error).isEquivalentTo (tree)) << error;
        const auto framed = hoststate::encode (tree);
        EXPECT_TRUE (hoststate::decode (framed.getData(), framed.getSize(), &error).isEquivalentTo (tree)) << error;
    }
}

TEST (HostState, AStateCutShortIsRefusedWhole)
{
    const auto framed = hoststate::encode (smallProject());
    for (int sixteenth = 0; sixteenth < 16; ++sixteenth)
    {
        // Multiplies before dividing, so the cuts spread over the whole frame: 1000 bytes would
        // give 0, 62, 125 and so on up to 937. The first cut is empty input, and the full length
        // is not reached.
        const auto length = framed.getSize() * (size_t) sixteenth / 16;
        juce::String error;
        EXPECT_FALSE (hoststate::decode (framed.getData(), length, &error).isValid()) << length;
        EXPECT_FALSE (error.isEmpty());
    }
    // The bare tree of an older state, cut, is refused by the guarded reader.
    const auto bare = bareBytes (smallProject());
    EXPECT_FALSE (hoststate::decode (bare.getData(), bare.getSize() / 2).isValid());
}

TEST (HostState, DamagedBytesAreRefusedWhole)
{
    const auto framed = hoststate::encode (smallProject());
    const auto last = framed.getSize() - 1;
    struct Case { const char* label; size_t at; juce::uint8 mask; const char* reason; };
    // Each mask is non-zero, so the XOR changes the byte. Version 1 with mask 0x02 becomes 3, and
    // mask 0x80 on byte 15 sets the top bit of the 64-bit length. Header fields must be refused
    // for their own reason; payload damage shows up only in the checksum.
    const Case cases[] = {
        { "magic", 0, 0x01, "not a project state" },
        { "magic, last byte", 3, 0x20, "not a project state" },
        { "version", 4, 0x02, "unknown version" },
        { "length", 8, 0x01, "length" },
        { "length, high byte", 15, 0x80, "length" },
        { "checksum", 17, 0x10, "checksum" },
        { "first payload byte", hoststate::headerBytes, 0x01, "checksum" },
        { "payload middle", hoststate::headerBytes + (last - hoststate::headerBytes) / 2, 0xff, "checksum" },
        { "last byte", last, 0x04, "checksum" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // A fresh copy per case keeps one case's damage out of the next.
        auto damaged = framed;
        static_cast<juce::uint8*> (damaged.getData())[c.at] ^= c.mask;
        juce::String error;
        EXPECT_FALSE (hoststate::decode (damaged.getData(), damaged.getSize(), &error).isValid());
        EXPECT_TRUE (error.contains (c.reason)) << error;
    }

    // Bytes after the tree, and a tree that is no project, are refused too.
    auto longer = framed;
    longer.append ("x", 1);
    EXPECT_FALSE (hoststate::decode (longer.getData(), longer.getSize()).isValid());
    const auto other = hoststate::encode (juce::ValueTree ("EDIT"));
    juce::String error;
    EXPECT_FALSE (hoststate::decode (other.getData(), other.getSize(), &error).isValid());
    EXPECT_TRUE (error.contains ("not a project state")) << error;
}
} // namespace zarpo

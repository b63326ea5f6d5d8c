/*
 * Hands byte strings built in the OSC wire format to the packet reader and compares the answer as
 * one line of text. Texts in that format end in a null and are padded to four bytes, and numbers
 * are big-endian, so the literals are full of nulls and need explicit sizes. One table holds
 * datagrams that must be read in packet order, the other those that must be refused whole, without
 * a single message handed out.
 */
#include "core/OscPacketReader.h"

#include <gtest/gtest.h>

#include <string>

using zarpo::OscPacketReader;

namespace
{
/** The messages of a datagram as "addr i:1 f:0.5 s:x b:3", joined by ","; "malformed" when refused. */
std::string readText (const std::string& packet)
{
    juce::Array<juce::OSCMessage> messages;
    // A refusal has to leave the array empty; messages left in it give a text that no case
    // expects, so the comparison fails.
    if (! OscPacketReader::read (packet.data(), packet.size(), messages))
        return messages.isEmpty() ? "malformed" : "malformed with messages";

    juce::StringArray texts;
    for (const auto& m : messages)
    {
        auto text = m.getAddressPattern().toString();
        for (const auto& a : m)
        {
            if (a.isInt32()) text << " i:" << a.getInt32();
            else if (a.isFloat32()) text << " f:" << juce::String (a.getFloat32(), 2);
            else if (a.isString()) text << " s:" << a.getString();
            else if (a.isBlob()) text << " b:" << (int) a.getBlob().getSize();
        }
        texts.add (text);
    }
    // An accepted packet without messages gives an empty text, which keeps the empty bundle apart
    // from a refused one.
    return texts.joinIntoString (",").toStdString();
}

// Without the size the string would end at the first null inside the literal.
std::string bytes (const char* text, size_t size) { return std::string (text, size); }

std::string bundleOf (std::initializer_list<std::string> elements)
{
    // The 16 byte header is the padded word "#bundle" (8 bytes) and an 8 byte time tag of 1, which
    // OSC defines as "immediately".
    std::string packet ("#bundle\0\0\0\0\0\0\0\0\1", 16);
    for (const auto& e : elements)
    {
        const auto size = (juce::uint32) e.size();
        // Each element follows its size, highest byte first: the 20 bytes of play give 0, 0, 0,
        // 20. Nothing is padded here, so elements must already be a multiple of four long.
        packet += (char) (size >> 24);
        packet += (char) (size >> 16);
        packet += (char) (size >> 8);
        packet += (char) size;
        packet += e;
    }
    return packet;
}

const std::string play = bytes ("/transport/play\0,\0\0\0", 20);
const std::string note = bytes ("/note\0\0\0,if\0\0\0\0\x3c\x3f\0\0\0", 20);
} // namespace

TEST (OscPacketReader, AcceptsMessagesAndBundlesInPacketOrder)
{
    struct Case { const char* name; std::string packet; const char* expected; };
    const Case cases[] = {
        { "message without arguments", play, "/transport/play" },
        { "int and float", note, "/note i:60 f:0.50" },
        { "old style without type tags", bytes ("/x\0\0", 4), "/x" },
        { "string and blob", bytes ("/s\0\0,sb\0ab\0\0\0\0\0\3xyz\0", 20), "/s s:ab b:3" },
        { "flags carry no data", bytes ("/t\0\0,TFNIi\0\0\0\0\0\7", 16), "/t i:7" },
        { "wildcards stay plain text", bytes ("/a/*\0\0\0\0,f\0\0\x3f\x80\0\0", 16), "/a/* f:1.00" },
        { "bundle of two, in order", bundleOf ({ play, note }), "/transport/play,/note i:60 f:0.50" },
        { "nested bundle", bundleOf ({ bundleOf ({ note }), play }), "/note i:60 f:0.50,/transport/play" },
        { "empty bundle", bundleOf ({}), "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (readText (c.packet), c.expected);
    }
}

TEST (OscPacketReader, RefusesEveryDatagramWhoseSizesOrTextsDoNotFit)
{
    std::string deep = note;
    // The loop runs maxBundleDepth + 2 times, which puts the message deeper than the reader may
    // follow.
    for (int i = 0; i <= OscPacketReader::maxBundleDepth + 1; ++i)
        deep = bundleOf ({ deep });

    struct Case { const char* name; std::string packet; };
    // The sizes are chosen for their arithmetic: 0x7fffffff overflows a signed 32 bit int when
    // rounded up to a multiple of four, and 0xfffffff0 is -16 when read as signed. The bundle with
    // one bad element shows that its valid neighbour is not delivered either.
    const Case cases[] = {
        { "address with a byte above ASCII", bytes ("/e\xaf\0", 4) },
        { "blob claiming 2 GB", bytes ("/b\0\0,b\0\0\x7f\xff\xff\xff", 12) },
        { "negative blob size", bytes ("/b\0\0,b\0\0\xff\xff\xff\xf0", 12) },
        { "bundle element of negative size", bytes ("#bundle\0\0\0\0\0\0\0\0\1\xff\xff\xff\xf0/x\0\0", 24) },
        { "bundle element larger than the packet", bytes ("#bundle\0\0\0\0\0\0\0\0\1\0\0\0\x40/x\0\0", 24) },
        { "bundle element of size zero", bytes ("#bundle\0\0\0\0\0\0\0\0\1\0\0\0\0", 20) },
        { "bundle without time tag", bytes ("#bundle\0", 8) },
        { "bundle with one bad element", bundleOf ({ play, bytes ("/e\xaf\0", 4) }) },
        { "bundles nested too deep", deep },
        { "size not a multiple of four", bytes ("/note", 5) },
        { "address not terminated", bytes ("/abc", 4) },
        { "no leading slash", bytes (",f\0\0\0\0\0\0", 8) },
        { "blank in address", bytes ("/a b\0\0\0\0", 8) },
        { "arguments cut short", bytes ("/note\0\0\0,ii\0\0\0\0\0", 16) },
        { "unknown type tag", bytes ("/x\0\0,d\0\0\0\0\0\0\0\0\0\0", 16) },
        { "type tags without comma", bytes ("/x\0\0if\0\0\0\0\0\1\0\0\0\1", 16) },
        { "string argument not terminated", bytes ("/s\0\0,s\0\0abcd", 12) },
        { "string argument above ASCII", bytes ("/s\0\0,s\0\0\xfb\0\0\0", 12) },
        { "bytes left after the arguments", bytes ("/x\0\0,i\0\0\0\0\0\1\0\0\0\1", 16) },
        { "empty datagram", std::string() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (readText (c.packet), "malformed");
    }
}

#include "engine/OutsideText.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace zarpo::engine::outsidetext
{
namespace
{
// The framework's value-tree stream, as juce::ValueTree::writeToStream and juce::var::writeToStream
// write it:
//   tree     := type-name, count, count * (name, value), count, count * tree
//   name     := UTF-8 bytes ending in a zero byte (a type name or property name is never empty)
//   count    := one byte n (bit 7 the sign, bits 0-6 the number of bytes, at most 4), then n bytes
//               of the magnitude, little-endian
//   value    := count size; when size > 0: one marker byte and size - 1 bytes of payload
//               (int 4, int64 8, double 8, bools none, string and binary their bytes, an array a
//               count of items and the items, an unknown marker skipped)
// The framework reads it recursively, trusts every count (a child count reserves that many slots
// before a byte of them is read, a binary size allocates that many bytes) and, at the end of the
// data, reads zero bytes, so cut data reads as a smaller tree. The scan below walks it with a
// stack of its own and refuses all of that first.

enum class Marker : std::uint8_t
{
    Int = 1, BoolTrue = 2, BoolFalse = 3, Double = 4, String = 5, Int64 = 6, Array = 7, Binary = 8
};

struct Level
{
    bool isArray = false;
    std::int64_t itemsLeft = 0;        // an array's items, or a tree's children once counted
    std::int64_t propertiesLeft = 0;   // a tree's properties, read before its children are counted
    bool countedChildren = false;
    size_t end = 0;                    // an array's end: its declared size from its marker on
};

class Scanner
{
public:
    Scanner (const std::uint8_t* d, size_t n) : data (d), size (n) {}

    /** The bytes the root tree takes, or 0 with the reason when refused. */
    size_t scan (juce::String& reason)
    {
        if (! openTree())
            return fail (reason);
        while (! stack.empty())
            if (! step())
                return fail (reason);
        return pos;
    }

private:
    size_t fail (juce::String& reason) const
    {
        reason = problem + " at byte " + juce::String ((juce::int64) pos);
        return 0;
    }

    bool refuse (const char* why)
    {
        problem = why;
        return false;
    }

    /** Where the innermost open array's bytes end, or the data's end. */
    size_t limit() const noexcept { return ! stack.empty() && stack.back().isArray ? stack.back().end : size; }
    size_t left() const noexcept { return limit() - pos; }

    bool readCount (std::int64_t& value)
    {
        if (left() < 1)
            return refuse ("data ends inside a count");
        const auto lead = data[pos];
        const auto numBytes = (size_t) (lead & 0x7f);
        if (numBytes > 4)
            return refuse ("malformed count");
        if (left() < 1 + numBytes)
            return refuse ("data ends inside a count");
        std::uint64_t magnitude = 0;
        for (size_t i = 0; i < numBytes; ++i)
            magnitude |= (std::uint64_t) data[pos + 1 + i] << (8 * i);
        pos += 1 + numBytes;
        // The framework reads the magnitude as a signed 32-bit number.
        const auto asInt = (std::int64_t) (std::int32_t) (std::uint32_t) magnitude;
        value = (lead & 0x80) != 0 ? -asInt : asInt;
        return true;
    }

    /** A count of things that each take at least minBytes of what follows. */
    bool readBoundedCount (std::int64_t& value, size_t minBytes, const char* what)
    {
        if (! readCount (value))
            return false;
        if (value < 0)
            return refuse (what);
        if ((std::uint64_t) value > left() / minBytes)
            return refuse ("a count is larger than the data that follows");
        return true;
    }

    bool readName (const char* what)
    {
        const auto* start = data + pos;
        const auto* zero = static_cast<const std::uint8_t*> (std::memchr (start, 0, left()));
        if (zero == nullptr)
            return refuse ("data ends inside a name");
        const auto length = (size_t) (zero - start);
        if (length == 0)
            return refuse (what);
        if (! isValidUtf8 (start, length))
            return refuse ("a name is not UTF-8");
        pos += length + 1;
        return true;
    }

    bool push (Level level)
    {
        if ((int) stack.size() >= maxNestingDepth)
            return refuse ("nested too deep");
        stack.push_back (level);
        return true;
    }

    bool openTree()
    {
        if (! push ({}))
            return false;
        if (! readName ("a tree without a type"))
            return false;
        // name (2 bytes at least) and value (1)
        return readBoundedCount (stack.back().propertiesLeft, 3, "a negative property count");
    }

    /** One value; an array opens a level of its own. */
    bool readValue()
    {
        std::int64_t declared = 0;
        if (! readCount (declared))
            return false;
        if (declared < 0)
            return refuse ("a negative value size");
        if (declared == 0)
            return true;   // a void value
        if ((std::uint64_t) declared > left())
            return refuse ("a value is larger than the data that follows");
        const auto payload = (size_t) declared - 1;
        const auto marker = (Marker) data[pos++];
        const auto fixed = [&] (size_t expected)
        {
            if (payload != expected)
                return refuse ("a value of the wrong size");
            pos += payload;
            return true;
        };
        switch (marker)
        {
            case Marker::Int: return fixed (4);
            case Marker::Int64:
            case Marker::Double: return fixed (8);
            case Marker::BoolTrue:
            case Marker::BoolFalse: return fixed (0);
            case Marker::String:
                if (! isValidUtf8 (data + pos, payload))
                    return refuse ("a text value is not UTF-8");
                pos += payload;
                return true;
            case Marker::Array:
            {
                Level array;
                array.isArray = true;
                array.end = pos + payload;
                // From here on its items are read from its own bytes only.
                return push (array) && readBoundedCount (stack.back().itemsLeft, 1, "a negative item count");
            }
            case Marker::Binary:
            default:
                pos += payload;
                return true;
        }
    }

    bool step()
    {
        auto& level = stack.back();
        if (level.isArray)
        {
            if (level.itemsLeft == 0)
            {
                if (pos != level.end)
                    return refuse ("an array does not fill its size");
                stack.pop_back();
                return true;
            }
            --level.itemsLeft;
            return readValue();
        }

        if (level.propertiesLeft > 0)
        {
            --level.propertiesLeft;
            return readName ("a property without a name") && readValue();
        }
        if (! level.countedChildren)
        {
            level.countedChildren = true;
            // type (2 bytes at least), property count (1), child count (1)
            return readBoundedCount (level.itemsLeft, 4, "a negative child count");
        }
        if (level.itemsLeft > 0)
        {
            --level.itemsLeft;
            return openTree();
        }
        stack.pop_back();
        return true;
    }

    const std::uint8_t* data;
    const size_t size;
    size_t pos = 0;
    std::vector<Level> stack;
    juce::String problem;
};
} // namespace

juce::ValueTree readValueTree (const void* data, size_t numBytes, juce::String* error)
{
    const auto report = [error] (const juce::String& why)
    {
        if (error != nullptr)
            *error = why;
        return juce::ValueTree();
    };
    if (data == nullptr || numBytes == 0)
        return report ("no data");

    juce::String reason;
    Scanner scanner (static_cast<const std::uint8_t*> (data), numBytes);
    const auto treeBytes = scanner.scan (reason);
    if (treeBytes == 0)
        return report ("not a value tree: " + reason);

    auto tree = juce::ValueTree::readFromData (data, treeBytes);
    if (! tree.isValid())
        return report ("not a value tree");
    return tree;
}
} // namespace zarpo::engine::outsidetext

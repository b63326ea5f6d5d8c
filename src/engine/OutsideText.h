#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <memory>
#include <optional>

/** Checks for text that comes from outside the program (files, the clipboard, the network, a host)
    before the framework's own parsers see it. Every reader of outside XML, outside text and numbers
    from files goes through these functions. [any] */
namespace zarpo::engine::outsidetext
{
/** True when the bytes are well-formed UTF-8 up to numBytes or the first zero byte. */
bool isValidUtf8 (const void* data, size_t numBytes) noexcept;

/** True when the string's own bytes are well-formed UTF-8; a string built from unchecked bytes
    can hold a stray lead byte that makes the framework read past its end. */
bool isValidString (const juce::String& text) noexcept;

/** The bytes as a string (a leading byte-order mark dropped), or nothing when they are not UTF-8. */
std::optional<juce::String> stringFromUtf8 (const void* data, size_t numBytes);

/** The bytes as a string, each byte that is not part of a well-formed sequence replaced by U+FFFD. */
juce::String stringFromUtf8Replacing (const void* data, size_t numBytes);

/** True when a "<?" appears after the document's prolog (its leading processing instructions and
    comments), which the framework's XML parser can loop on for ever. Counted anywhere after the
    prolog, comments and CDATA sections included. */
bool hasProcessingInstructionAfterProlog (const char* text, size_t numBytes) noexcept;

/** The one way to parse outside XML: refuses text that is not UTF-8, has a processing
    instruction after its prolog, a reference cut short or elements nested deeper than
    maxNestingDepth (counted by a linear walk before the framework's recursive parser runs), then
    parses it. Null when refused or not XML; the reason, if asked for, goes to error. */
std::unique_ptr<juce::XmlElement> parseXml (const void* data, size_t numBytes, juce::String* error = nullptr);
std::unique_ptr<juce::XmlElement> parseXml (const juce::MemoryBlock& data, juce::String* error = nullptr);
/** Text that is already a string (a host's or a child process's message). */
std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text, juce::String* error = nullptr);
/** parseXml for text that must be one whole document (the clipboard): also refused when the
    parser had to guess (cut short, tags that do not match). */
std::unique_ptr<juce::XmlElement> parseWholeXml (const juce::String& text, juce::String* error = nullptr);
/** Reads the whole file; null when it cannot be read, is not a plain file, is refused or is not XML. */
std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file, juce::String* error = nullptr);

/** True only for an existing regular file (symbolic links followed): a path from outside can name a
    device, a pipe or a socket, whose reading never ends or blocks. */
bool isPlainFile (const juce::File& file);

/** The deepest element nesting any outside document may have, the root counting as 1: 128. Our
    own files nest far less (a project with its edit copy about 12 levels), and the framework's
    recursive readers (the XML parser, the value-tree conversions, the element destructor) use a
    few hundred bytes of stack per level, so 128 levels fit any thread's stack with room to spare,
    where 30,000 overflow it. */
constexpr int maxNestingDepth = 128;

/** The one way to decode the framework's "size.base64" text (a byte count, a dot, then 6 bits per
    character, as MemoryBlock::toBase64Encoding writes it) from outside. The count must be plain
    decimal digits and the characters that follow exactly as many as that many bytes take
    (4 per 3 bytes, rounded up), each from the encoding's alphabet; otherwise false with bytes
    empty, before any memory is reserved for the count. */
bool readBase64Block (const juce::String& text, juce::MemoryBlock& bytes);

/** The one way to read a binary value tree from outside (a host's state, a stream): refuses data
    whose nesting or size fields do not fit the bytes that follow, before any recursive read.
    An invalid tree when refused; the reason, if asked for, goes to error. */
juce::ValueTree readValueTree (const void* data, size_t numBytes, juce::String* error = nullptr);

/** A number from a file: a numeric value as it is, a text read with strtod in the C locale (the
    whole text but surrounding blanks must be the number). Anything else, and any value that is not
    finite, gives fallback. Never uses the framework's text-to-number reading, whose exponent
    overflows on texts such as "1e9999999999". */
double readFiniteNumber (const juce::var& value, double fallback) noexcept;
/** The property's number, or fallback when it is absent, not a number or not finite. */
double readFiniteNumber (const juce::ValueTree& tree, const juce::Identifier& property, double fallback) noexcept;
/** readFiniteNumber for a float setting: a finite value beyond a float's range is clamped to it. */
float readFiniteFloat (const juce::var& value, double fallback) noexcept;
float readFiniteFloat (const juce::ValueTree& tree, const juce::Identifier& property, double fallback) noexcept;
} // namespace zarpo::engine::outsidetext

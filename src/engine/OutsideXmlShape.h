#pragma once

#include <cstddef>

namespace zarpo::engine::outsidetext
{
/** What a linear walk over an XML text found before any recursive parser sees it. */
enum class XmlShape
{
    plain,       // the framework's parser can read it within the depth limit
    tooDeep,     // an element lies deeper than the limit
    malformed    // something the walk does not follow as the framework's parser would
};

/** Walks the text as the framework's XML parser reads it, without recursion, counting how deeply
    elements nest. The walk skips exactly what that parser skips (the prolog's comments and
    processing instructions, a document type, comments, CDATA sections, quoted attribute values,
    a closing tag up to its '>') and stops when the root element closes, where that parser stops.
    Anything it cannot follow the same way (a name that is not ASCII, a tag the parser would
    have to guess at, a text cut short inside the root) is malformed: the walk never lets through
    nesting it did not count. [any] */
XmlShape walkXml (const char* text, size_t length, int maxDepth) noexcept;
} // namespace zarpo::engine::outsidetext

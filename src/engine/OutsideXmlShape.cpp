#include "engine/OutsideXmlShape.h"

#include <cstring>

namespace zarpo::engine::outsidetext
{
namespace
{
/** The walk's position in the text; every read past the end sees a zero byte, as the parser does. */
class Cursor
{
public:
    Cursor (const char* t, size_t n) noexcept : text (t), length (n) {}

    unsigned char at (size_t offset = 0) const noexcept
    {
        return pos + offset < length ? (unsigned char) text[pos + offset] : 0;
    }
    bool atEnd() const noexcept { return pos >= length; }
    bool startsWith (const char* prefix) const noexcept
    {
        const auto n = std::strlen (prefix);
        return pos + n <= length && std::memcmp (text + pos, prefix, n) == 0;
    }
    void advance (size_t n = 1) noexcept { pos = pos + n < length ? pos + n : length; }

    /** Moves just past the terminator; false (at the end) when there is none. */
    bool skipPast (const char* terminator) noexcept
    {
        const auto n = std::strlen (terminator);
        for (auto i = pos; i + n <= length; ++i)
            if (std::memcmp (text + i, terminator, n) == 0)
            {
                pos = i + n;
                return true;
            }
        pos = length;
        return false;
    }

private:
    const char* text;
    size_t length;
    size_t pos = 0;
};

bool isAsciiBlank (unsigned char c) noexcept
{
    return c == ' ' || (c >= 9 && c <= 13);
}

/** The parser's own name characters, for the ASCII range. */
bool isNameChar (unsigned char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || c == '_' || c == '-' || c == ':' || c == '.';
}

/** Blanks, comments and processing instructions, as the parser skips them between items. Outside
    ASCII the parser's idea of a blank follows the locale, so such a byte is never taken for one:
    what follows it is then refused, never read differently. */
bool skipBlanksAndComments (Cursor& in) noexcept
{
    for (;;)
    {
        while (isAsciiBlank (in.at()))
            in.advance();
        if (in.startsWith ("<!--"))
        {
            in.advance (4);
            if (! in.skipPast ("-->"))
                return false;
            continue;
        }
        if (in.startsWith ("<?"))
        {
            in.advance (2);
            if (! in.skipPast ("?>"))
                return false;
            continue;
        }
        return true;
    }
}

/** A quoted attribute value from its opening quote to just past the closing one. References
    inside are whole by the time the walk runs, so none can hide a quote. */
bool skipQuoted (Cursor& in) noexcept
{
    const auto quote = in.at();
    in.advance();
    while (! in.atEnd() && in.at() != quote)
        in.advance();
    if (in.atEnd())
        return false;
    in.advance();
    return true;
}

enum class TagEnd { open, selfClosed, malformed };

/** From the first character of the tag's name to just past its '>' or "/>". Only what the parser
    reads without an error is followed: anything else is malformed. */
TagEnd walkTag (Cursor& in) noexcept
{
    if (! isNameChar (in.at()))
        return TagEnd::malformed;
    while (isNameChar (in.at()))
        in.advance();

    for (;;)
    {
        while (isAsciiBlank (in.at()))
            in.advance();
        const auto c = in.at();
        if (c == '/' && in.at (1) == '>')
        {
            in.advance (2);
            return TagEnd::selfClosed;
        }
        if (c == '>')
        {
            in.advance();
            return TagEnd::open;
        }
        if (! isNameChar (c))
            return TagEnd::malformed;

        while (isNameChar (in.at()))
            in.advance();
        while (isAsciiBlank (in.at()))
            in.advance();
        if (in.at() != '=')
            return TagEnd::malformed;
        in.advance();
        while (isAsciiBlank (in.at()))
            in.advance();
        if ((in.at() != '"' && in.at() != '\'') || ! skipQuoted (in))
            return TagEnd::malformed;
    }
}

/** A document type as the parser skips it: up to the '>' that balances the '<'s inside. */
bool skipDocumentType (Cursor& in) noexcept
{
    in.advance (9);
    for (int open = 1; open > 0;)
    {
        if (in.atEnd())
            return false;
        const auto c = in.at();
        in.advance();
        if (c == '<')
            ++open;
        else if (c == '>')
            --open;
    }
    return true;
}
} // namespace

XmlShape walkXml (const char* text, size_t length, int maxDepth) noexcept
{
    Cursor in (text, length);

    if (! skipBlanksAndComments (in))
        return XmlShape::malformed;
    if (in.startsWith ("<!DOCTYPE") && ! skipDocumentType (in))
        return XmlShape::malformed;
    if (! skipBlanksAndComments (in))
        return XmlShape::malformed;
    if (in.at() != '<')
        return XmlShape::malformed;

    int depth = 0;
    for (;;)
    {
        // Here the text is at a '<' that starts an element, a closing tag or a skipped section.
        if (in.startsWith ("</"))
        {
            // The parser takes whatever runs to the next '>' as the closing tag of the element it
            // is in, whatever its name.
            if (depth == 0 || ! in.skipPast (">"))
                return XmlShape::malformed;
            if (--depth == 0)
                return XmlShape::plain;    // the root is closed: the parser reads no further
        }
        else if (depth > 0 && in.startsWith ("<![CDATA["))
        {
            in.advance (9);
            if (! in.skipPast ("]]>"))
                return XmlShape::malformed;
        }
        else if (depth > 0 && (in.startsWith ("<!--") || in.startsWith ("<?")))
        {
            if (! skipBlanksAndComments (in))
                return XmlShape::malformed;
        }
        else
        {
            in.advance();
            if (depth + 1 > maxDepth)
                return XmlShape::tooDeep;
            const auto end = walkTag (in);
            if (end == TagEnd::malformed)
                return XmlShape::malformed;
            if (end == TagEnd::selfClosed)
            {
                if (depth == 0)
                    return XmlShape::plain;
            }
            else
            {
                ++depth;
            }
        }

        // Text up to the next '<'; entities in it are whole and expand to no markup.
        while (! in.atEnd() && in.at() != '<')
            in.advance();
        if (in.atEnd())
            return XmlShape::malformed;    // the root is never closed: the parser would guess
    }
}
} // namespace zarpo::engine::outsidetext

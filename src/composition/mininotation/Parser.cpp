/*
 * Turns pattern text into a tree of PatternNode objects by recursive descent. run() loads the
 * first token and collects the top-level elements; each goes through parsePipeExpr and parseAtom,
 * which hand groups and keywords to their own methods and finish with parsePostfix for the
 * suffixes. The methods share one look-ahead token, one error slot and one nesting depth. Each
 * expects `current` on its own first token and leaves it on the first token it did not use. Once
 * an error is recorded the loops stop, and run() drops the partial tree.
 */
#include "composition/mininotation/Parser.h"

#include <optional>

#include <limits>

namespace zarpo::mininotation
{
namespace
{
// Expects decimal digits only; an empty string gives 0. The range check after each digit keeps the
// 64-bit value far from overflow however long the text is: "99999999999" leaves at its tenth digit
// with 2147483647.
int saturatedInt (const juce::String& digits) noexcept
{
    std::int64_t value = 0;
    for (auto p = digits.getCharPointer(); ! p.isEmpty(); ++p)
    {
        value = value * 10 + (std::int64_t) (*p - '0');
        if (value > std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();
    }
    return (int) value;
}

PatternNode::Ptr restNode() { return PatternNode::makeRest(); }

// Keeps list nodes from being built without children: an empty group becomes a rest, otherwise
// `make` takes over the items.
PatternNode::Ptr listOrRest (PatternNode::List items, PatternNode::Ptr (*make) (PatternNode::List))
{
    if (items.empty())
        return restNode();
    return make (std::move (items));
}
} // namespace

Parser::Parser (const juce::String& text) : tokenizer (text) {}

void Parser::advance() { current = tokenizer.next(); }

// Gives 0 and leaves the token in place when it is not a number, so a caller that wants another
// default has to test first.
float Parser::readFloat()
{
    if (! current.isNumber())
        return 0.0f;
    const auto value = current.floatValue;
    advance();
    return value;
}

// A decimal is not accepted here: it stays unread and the result is 0. The value is read from the
// token's digits, so an oversized count becomes the largest int.
int Parser::readInt()
{
    if (current.type != TokenType::Integer)
        return 0;
    const auto value = saturatedInt (current.text);
    advance();
    return value;
}

// The first error is kept and later calls do nothing. `position` must not be negative, because
// hasError() looks at errorPos alone.
void Parser::fail (const juce::String& message, int position)
{
    if (hasError())
        return;
    error = message;
    errorPos = position;
}

// Raises the depth even when it returns false, so each call needs a matching step down on the
// failing path too. With the limit at 128, level 128 still passes and level 129 fails.
bool Parser::enter (int position)
{
    if (++depth > maxNestingDepth)
    {
        fail ("Nesting too deep", position);
        return false;
    }
    return true;
}

ParseResult Parser::run()
{
    advance();
    if (current.type == TokenType::End)
        return { restNode(), {}, -1 };

    PatternNode::List items;
    while (current.startsElement() && ! hasError())
        items.push_back (parsePipeExpr());

    // An error discards all items read so far: the caller gets a tree or an error, not both.
    if (hasError())
        return { nullptr, error, errorPos };

    // A text that is not blank but whose first token cannot start an element ends here, as a rest
    // and not as an error.
    if (items.empty())
        return { restNode(), {}, -1 };
    if (items.size() == 1)
        return { items.front(), {}, -1 };
    return { PatternNode::makeSequence (std::move (items)), {}, -1 };
}

// Each alternative is an atom with its suffixes, so in "60 | 62*2" only the 62 is repeated.
// `first` joins the list once a pipe turns up; without one it is returned bare, with no choice
// node around it.
Parser::NodePtr Parser::parsePipeExpr()
{
    PatternNode::List atoms;
    auto first = parseAtom();
    bool sawPipe = false;
    while (current.type == TokenType::Pipe && ! hasError())
    {
        if (! sawPipe)
            atoms.push_back (first);
        sawPipe = true;
        advance();
        atoms.push_back (parseAtom());
    }
    return sawPipe ? PatternNode::makeRandomChoice (std::move (atoms)) : first;
}

// The inner parser has its own error slot, so a faulty quoted text becomes a rest and the outer
// parse goes on. The copy made on success is shallow: child nodes stay shared with the inner tree.
Parser::NodePtr Parser::parseQuoted (const juce::String& text)
{
    // A quoted text is a pattern of its own; an error inside it is not reported.
    // Read by the parser alone: the budget check of the whole text covers what it holds.
    Parser inner (text.trim());
    auto result = inner.run();
    if (result.root != nullptr && result.error.isEmpty())
    {
        // The suffixes of the quoted call may set fields on it, so it gets a private copy of its root.
        return std::make_shared<PatternNode> (*result.root);
    }
    return restNode();
}

Parser::NodePtr Parser::parseAtom()
{
    NodePtr node;
    switch (current.type)
    {
        case TokenType::Note:
        case TokenType::Integer:
            node = PatternNode::makeEvent (current.intValue, 0.8f);
            advance();
            break;

        case TokenType::Decimal:
        {
            const auto number = current.floatValue;
            // The comparison comes before the cast because converting a float outside the int
            // range is undefined. 60.7 gives note 60 and keeps 60.7 in `value`; 200.5 gives note
            // 127 and keeps 200.5.
            const auto truncated = number < 128.0f ? (int) number : 127;
            node = PatternNode::makeEvent (juce::jlimit (0, 127, truncated), 0.8f);
            node->value = number;
            advance();
            break;
        }

        case TokenType::Rest:
            node = restNode();
            advance();
            break;

        case TokenType::LBracket: node = parseBracketGroup(); break;
        case TokenType::LAngle:   node = parseAngleGroup(); break;
        case TokenType::LBrace:   node = parseBraceGroup(); break;
        case TokenType::Keyword:  node = parseKeyword(); break;

        case TokenType::String:
        {
            const auto text = current.text;
            advance();
            node = parseQuoted (text);
            break;
        }

        default:
            // The rest returned here only gives the caller a valid node, as the recorded error
            // makes run() drop the tree. No suffixes are read after it.
            fail ("Unexpected token: " + current.text, current.pos);
            advance();
            return restNode();
    }
    return parsePostfix (std::move (node));
}

// Applies suffixes from left to right, one per pass, each wrapping what stands before it: "60*2?"
// is a probability around a repeat. Velocity and gate wrap nothing; they are set on the node that
// is outermost at that moment, so "60:0.5*2" marks the event and "60*2:0.5" the repeat.
Parser::NodePtr Parser::parsePostfix (NodePtr node)
{
    // Each wrapping suffix makes the tree one level deeper, so a long chain of them counts
    // towards the nesting limit like brackets do; the walk over the tree stays shallow.
    int wraps = 0;
    const auto wrap = [&] (NodePtr wrapped, int position) -> NodePtr
    {
        ++wraps;
        enter (position);   // records the error when the chain is too deep
        return wrapped;
    };

    for (;;)
    {
        if (hasError())
            break;

        bool applied = false;

        if (current.type == TokenType::Star)
        {
            // Taken before advancing, so that a nesting error points at the suffix itself, while a
            // missing number is reported at the token after it.
            const auto position = current.pos;
            advance();
            if (current.type == TokenType::Integer)
            {
                // Clamped to 1 to 64: "*0" acts as "*1" and "*100" as "*64".
                const auto n = juce::jlimit (1, (int) maxFactor, readInt());
                node = wrap (PatternNode::makeRepeat (node, n), position);
                applied = true;
            }
            else
            {
                fail ("Expected number after *", current.pos);
            }
        }

        if (! applied && current.type == TokenType::Slash)
        {
            const auto position = current.pos;
            advance();
            if (current.type == TokenType::Integer)
            {
                const auto n = juce::jlimit (1, (int) maxFactor, readInt());
                node = wrap (PatternNode::makeSlow (node, n), position);
                applied = true;
            }
            else
            {
                fail ("Expected number after /", current.pos);
            }
        }

        if (! applied && current.type == TokenType::Colon)
        {
            advance();
            if (current.isNumber())
            {
                // The node has no parent yet, so setting its fields changes this one use only.
                node->velocity = juce::jlimit (0.0f, 1.0f, readFloat());
                node->hasVelocity = true;
                applied = true;
            }
        }

        if (! applied && current.type == TokenType::Legato)
        {
            advance();
            if (current.isNumber())
            {
                node->gate = juce::jlimit (0.01f, 1.0f, readFloat());
                node->hasGate = true;
                applied = true;
            }
        }

        if (! applied && current.type == TokenType::Question)
        {
            const auto position = current.pos;
            advance();
            // A bare "?" means one half; a number after it replaces that.
            auto p = 0.5f;
            if (current.isNumber())
                p = juce::jlimit (0.0f, 1.0f, readFloat());
            node = wrap (PatternNode::makeProbability (node, p), position);
            applied = true;
        }

        if (! applied && current.type == TokenType::At)
        {
            const auto position = current.pos;
            advance();
            if (current.isNumber())
            {
                const auto w = juce::jlimit (0.1f, maxFactor, readFloat());
                node = wrap (PatternNode::makeElongate (node, w), position);
                applied = true;
            }
        }

        if (! applied && current.type == TokenType::LParen)
        {
            const auto position = current.pos;
            advance();
            // Parts that are absent count as 0: "(3,8)" gives pulses 3, steps 8 and rotation 0.
            int pulses = 0, steps = 0, rotation = 0;
            if (current.type == TokenType::Integer)
                pulses = readInt();
            if (current.type == TokenType::Comma)
            {
                advance();
                if (current.type == TokenType::Integer)
                    steps = readInt();
                if (current.type == TokenType::Comma)
                {
                    advance();
                    if (current.type == TokenType::Integer)
                        rotation = readInt();
                }
            }
            if (current.type == TokenType::RParen)
                advance();
            // Without positive pulses and steps the node stays unwrapped, yet the suffix counts as
            // applied, so the suffixes after it are still read.
            if (pulses > 0 && steps > 0)
                node = wrap (PatternNode::makeEuclidean (node, pulses, juce::jmin (steps, maxEuclideanSteps), rotation), position);
            applied = true;
        }

        if (! applied)
            break;
    }

    // Gives back the levels this chain took, including one that failed, so neighbouring elements
    // do not add up towards the limit.
    depth -= wraps;
    return node;
}

// An empty group is no error here: it gives an empty list, and the callers decide what that means.
// After an error the list may be partial, which does not matter because run() discards the tree.
std::optional<PatternNode::List> Parser::parseGroupItems (TokenType closing, const char* missingCloser, bool* sawComma)
{
    const auto open = current.pos;
    advance();
    if (! enter (open))
    {
        leave();
        return std::nullopt;
    }

    PatternNode::List items;
    for (;;)
    {
        if (hasError())
            break;
        // Has to come before the skipping branch below, which would otherwise go on advancing at
        // the end of the text.
        if (current.type == TokenType::End)
        {
            fail (missingCloser, open);
            break;
        }
        if (current.type == closing)
        {
            advance();
            break;
        }
        if (current.startsElement())
            items.push_back (parsePipeExpr());
        else
        {
            // Tokens that neither close the group nor start an element are skipped, so each pass
            // consumes something. Only the bracket group passes sawComma; in angle and brace
            // groups a comma just separates.
            if (sawComma != nullptr && current.type == TokenType::Comma)
                *sawComma = true;
            advance();
        }
    }
    leave();
    return items;
}

Parser::NodePtr Parser::parseBracketGroup()
{
    bool stacked = false;
    auto items = parseGroupItems (TokenType::RBracket, "Missing closing bracket", &stacked);
    if (! items.has_value() || items->empty())
        return restNode();
    // One comma anywhere makes the whole group a stack of its elements: "[60, 62 64]" becomes a
    // stack with three children.
    return stacked ? PatternNode::makeStack (std::move (*items)) : PatternNode::makeSubdivide (std::move (*items));
}

Parser::NodePtr Parser::parseAngleGroup()
{
    auto items = parseGroupItems (TokenType::RAngle, "Missing closing >");
    if (! items.has_value())
        return restNode();
    return listOrRest (std::move (*items), &PatternNode::makeAlternate);
}

Parser::NodePtr Parser::parseBraceGroup()
{
    auto parsed = parseGroupItems (TokenType::RBrace, "Missing closing }");
    if (! parsed.has_value())
        return restNode();
    auto items = std::move (*parsed);

    if (current.type == TokenType::Percent)
    {
        advance();
        // Unlike the form without "%", an empty group still gets its polymetric node here, which
        // makePolymetric marks as unable to sound.
        if (current.type == TokenType::Integer)
            return PatternNode::makePolymetric (std::move (items), juce::jlimit (1, 128, readInt()));
        fail ("Expected number after %", current.pos);
    }
    return listOrRest (std::move (items), &PatternNode::makeSubdivide);
}

// Gives an empty name when no parenthesis follows. A factor is joined on as text, so "(fast 3)"
// yields "fast 3", the form applyNamedTransform takes.
juce::String Parser::parseTransformName()
{
    if (current.type != TokenType::LParen)
        return {};

    advance();
    juce::String name;
    if (current.type == TokenType::Keyword)
    {
        name = current.text;
        advance();
        if ((name == "fast" || name == "slow" || name == "off") && current.isNumber())
        {
            name << " " << current.text;
            advance();
        }
    }
    if (current.type == TokenType::RParen)
        advance();
    return name;
}

// Bracket and angle groups are read without their suffixes, which are left for the keyword's own
// parsePostfix: in "rev [60 62]*2" the repeat wraps the rev. Other elements go through parseAtom
// and keep theirs, so in "rev 60*2" the repeat lies inside the rev.
Parser::NodePtr Parser::parseTransformArg()
{
    switch (current.type)
    {
        case TokenType::String:
        {
            const auto text = current.text;
            advance();
            return parseQuoted (text);
        }
        case TokenType::LBracket: return parseBracketGroup();
        case TokenType::LAngle:   return parseAngleGroup();
        default:
            return current.startsElement() ? parseAtom() : restNode();
    }
}

// The signal names take no arguments and return before enter(), so they cost no nesting level. The
// rest read their arguments in text order, and parseAtom then applies any suffixes to the finished
// node.
Parser::NodePtr Parser::parseKeyword()
{
    const auto keyword = current.text;
    const auto position = current.pos;
    advance();

    using CT = PatternNode::ContinuousType;
    if (keyword == "sine")   return PatternNode::makeContinuous (CT::Sine);
    if (keyword == "saw")    return PatternNode::makeContinuous (CT::Saw);
    if (keyword == "square") return PatternNode::makeContinuous (CT::Square);
    if (keyword == "tri")    return PatternNode::makeContinuous (CT::Tri);
    if (keyword == "rand")   return PatternNode::makeContinuous (CT::Rand);
    if (keyword == "perlin") return PatternNode::makeContinuous (CT::Perlin);

    // Everything below takes pattern arguments, which count as one level of nesting.
    if (! enter (position))
    {
        leave();
        return restNode();
    }

    // A number right after the keyword is taken as the factor: "fast 60" uses 60 for it and looks
    // for the pattern after it.
    const auto readFactor = [this]
    {
        auto f = 2.0f;
        if (current.isNumber())
        {
            f = current.floatValue;
            advance();
        }
        // The negated comparison also catches NaN, which falls back to 2 like zero and negative
        // factors.
        if (! (f > 0.0f))
            f = 2.0f;
        return juce::jmin (f, maxFactor);
    };

    NodePtr node;
    if (keyword == "rev")
        node = PatternNode::makeRev (parseTransformArg());
    else if (keyword == "fast")
    {
        const auto f = readFactor();
        node = PatternNode::makeFast (parseTransformArg(), f);
    }
    else if (keyword == "slow")
    {
        const auto f = readFactor();
        node = PatternNode::makeSlowFloat (parseTransformArg(), f);
    }
    else if (keyword == "off")
    {
        const auto t = readFloat();
        node = PatternNode::makeOff (parseTransformArg(), t);
    }
    else if (keyword == "degrade")
        node = PatternNode::makeDegrade (parseTransformArg());
    else if (keyword == "every")
    {
        auto n = readInt();
        if (n < 1)
            n = 4;
        // Read in its own statement because C++ leaves the evaluation order of function arguments
        // open, and the name stands before the pattern in the text.
        const auto name = parseTransformName();
        node = PatternNode::makeEvery (parseTransformArg(), n, name);
    }
    else if (keyword == "sometimesBy")
    {
        const auto p = readFloat();
        const auto name = parseTransformName();
        node = PatternNode::makeSometimesBy (parseTransformArg(), p, name);
    }
    else if (keyword == "whenmod")
    {
        // The first integer becomes the modulus and the second the threshold.
        const auto a = readInt();
        const auto b = readInt();
        const auto name = parseTransformName();
        node = PatternNode::makeWhenMod (parseTransformArg(), a, b, name);
    }
    else // "struct"
    {
        // Two statements again keep the text order: the structure is read first, then the values.
        auto structure = parseTransformArg();
        auto values = parseTransformArg();
        node = PatternNode::makeStruct (std::move (structure), std::move (values));
    }

    leave();
    return node;
}
} // namespace zarpo::mininotation

#pragma once

#include <optional>

#include "composition/mininotation/MiniNotation.h"
#include "composition/mininotation/Tokenizer.h"

namespace zarpo::mininotation
{
/** Recursive-descent parser with one token of look-ahead. It never throws: it keeps the first
    error it meets and finishes as well as it can. Lives for one parse only. */
class Parser
{
public:
    /** text: already trimmed; positions are indexes into it. */
    explicit Parser (const juce::String& text);

    /** Parses the whole text. Call once. */
    ParseResult run();

private:
    using NodePtr = PatternNode::Ptr;

    void advance();
    float readFloat();
    int readInt();
    void fail (const juce::String& message, int position);
    bool hasError() const noexcept { return errorPos >= 0; }

    /** Enters one level of nesting; false (with the error at `position`) when too deep. */
    bool enter (int position);
    void leave() noexcept { --depth; }

    NodePtr parsePipeExpr();
    NodePtr parseAtom();
    NodePtr parsePostfix (NodePtr node);
    /** Reads a group's elements from its opening token to `closing`. Reports `missingCloser` at the
        opening token when the text ends first; sets *sawComma when a comma separates elements.
        No list when the group nests too deep. */
    std::optional<PatternNode::List> parseGroupItems (TokenType closing, const char* missingCloser, bool* sawComma = nullptr);
    NodePtr parseBracketGroup();
    NodePtr parseAngleGroup();
    NodePtr parseBraceGroup();
    NodePtr parseKeyword();
    NodePtr parseTransformArg();
    juce::String parseTransformName();
    NodePtr parseQuoted (const juce::String& text);

    Tokenizer tokenizer;
    Token current;
    juce::String error;
    int errorPos = -1;
    int depth = 0;
};
} // namespace zarpo::mininotation

#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace zarpo
{
/** The built-in mini-notation snippets that the LiveCode editor offers as starting points. [any] */
class LiveCodeLibrary
{
public:
    struct Snippet
    {
        juce::String name;          // menu label
        juce::String category;
        juce::String code;          // mini-notation text
        juce::String description;   // one line
    };

    /** The process-wide list of 96 snippets in menu order, built once on the first call. */
    static const std::vector<Snippet>& getSnippets();

private:
    static std::vector<Snippet> buildSnippetRegistry();
};
} // namespace zarpo

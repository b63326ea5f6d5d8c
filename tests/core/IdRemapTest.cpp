/*
 * Checks two ways of replacing ids through a map: one rewrites a property only when its whole
 * value is a key, the other replaces keys wherever they occur inside a text.
 */
#include "core/IdRemap.h"

#include <gtest/gtest.h>

namespace zarpo
{
TEST (IdRemap, ExactPropertyIsRewrittenOnlyWhenItIsAKey)
{
    const idremap::IdMap ids { { "aa", "11" }, { "bb", "22" } };
    struct Case { const char* name; const char* value; const char* expected; };
    const Case cases[] = {
        { "a key", "aa", "11" },
        { "not a key", "cc", "cc" },
        { "a key inside a longer text", "aa:gain", "aa:gain" },
        { "empty", "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree tree ("Source");
        tree.setProperty ("triggerNodeId", c.value, nullptr);
        idremap::remapExactIdProperty (tree, "triggerNodeId", ids);
        EXPECT_EQ (tree["triggerNodeId"].toString(), c.expected);
    }

    // Remapping must not create the property on a tree that lacks it.
    juce::ValueTree without ("Source");
    idremap::remapExactIdProperty (without, "triggerNodeId", ids);
    EXPECT_FALSE (without.hasProperty ("triggerNodeId"));
}

TEST (IdRemap, EmbeddedIdsAreReplacedInAscendingKeyOrderCaseSensitively)
{
    // One entry's new text is the other's key, so the order shows. Replacing "def" first would
    // turn abc:def:gain into abc:abc:gain and then XYZ:XYZ:gain, merging two different ids.
    const idremap::IdMap ids { { "abc", "XYZ" }, { "def", "abc" } };
    // "def" is replaced after "abc", so its new text is not replaced again.
    EXPECT_EQ (idremap::remapEmbeddedIds ("abc:def:gain", ids), "XYZ:abc:gain");
    EXPECT_EQ (idremap::remapEmbeddedIds ("ABC:gain", ids), "ABC:gain");
    EXPECT_EQ (idremap::remapEmbeddedIds ("mod:abc:abc", ids), "mod:XYZ:XYZ");
    EXPECT_EQ (idremap::remapEmbeddedIds ("global:tempo", ids), "global:tempo");
}
} // namespace zarpo

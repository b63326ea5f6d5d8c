/*
 * Builds the nodes of the pattern tree, one factory for each kind of node. The factories go
 * through a few local helpers that set the type, take over the children and work out canSound from
 * them; a factory then adds its own parameters and may narrow canSound further. Because canSound
 * is computed once, when the node is made, children have to be complete before their parent is
 * built.
 */
#include "composition/mininotation/PatternNode.h"

#include "composition/mininotation/MiniNotation.h"

namespace zarpo::mininotation
{
namespace
{
PatternNode::Ptr makeOfType (PatternNode::Type type)
{
    auto node = std::make_shared<PatternNode>();
    node->type = type;
    return node;
}

// Null entries are tolerated and count as silent; an empty list cannot sound.
bool anyCanSound (const PatternNode::List& items) noexcept
{
    for (const auto& item : items)
        if (item != nullptr && item->canSound)
            return true;
    return false;
}

// A null child is left out, which gives a node with no children that cannot sound.
PatternNode::Ptr makeWithChild (PatternNode::Type type, PatternNode::ConstPtr child)
{
    auto node = makeOfType (type);
    if (child != nullptr)
        node->children.push_back (std::move (child));
    node->canSound = anyCanSound (node->children);
    return node;
}

// Takes the list as it is, null entries included. One child that can sound is enough, also for a
// random choice or an alternation that may pick a silent one in some cycles.
PatternNode::Ptr makeWithList (PatternNode::Type type, PatternNode::List items)
{
    auto node = makeOfType (type);
    node->children = std::move (items);
    node->canSound = anyCanSound (node->children);
    return node;
}
} // namespace

PatternNode::Ptr PatternNode::makeEvent (int note, float velocity)
{
    auto node = makeOfType (Type::Event);
    node->note = note;
    node->velocity = velocity;
    return node;
}

// Clears canSound explicitly, while event and continuous nodes keep the field's default. Parents
// built on rests alone thereby become silent too.
PatternNode::Ptr PatternNode::makeRest()
{
    auto node = makeOfType (Type::Rest);
    node->canSound = false;
    return node;
}
PatternNode::Ptr PatternNode::makeSequence (List items) { return makeWithList (Type::Sequence, std::move (items)); }
PatternNode::Ptr PatternNode::makeSubdivide (List items) { return makeWithList (Type::Subdivide, std::move (items)); }
PatternNode::Ptr PatternNode::makeAlternate (List items) { return makeWithList (Type::Alternate, std::move (items)); }
PatternNode::Ptr PatternNode::makeStack (List items) { return makeWithList (Type::Stack, std::move (items)); }
PatternNode::Ptr PatternNode::makeRandomChoice (List items) { return makeWithList (Type::RandomChoice, std::move (items)); }
PatternNode::Ptr PatternNode::makeRev (ConstPtr child) { return makeWithChild (Type::Rev, std::move (child)); }
PatternNode::Ptr PatternNode::makeDegrade (ConstPtr child) { return makeWithChild (Type::Degrade, std::move (child)); }

PatternNode::Ptr PatternNode::makeRepeat (ConstPtr child, int n)
{
    auto node = makeWithChild (Type::Repeat, std::move (child));
    node->count = n;
    // A count of zero or less silences the node even when its child can sound.
    node->canSound = node->canSound && n > 0;
    return node;
}

// Sets only `count`; makeSlowFloat gives the same node type but sets `factor` as well.
PatternNode::Ptr PatternNode::makeSlow (ConstPtr child, int n)
{
    auto node = makeWithChild (Type::Slow, std::move (child));
    node->count = n;
    return node;
}

PatternNode::Ptr PatternNode::makeSlowFloat (ConstPtr child, float f)
{
    auto node = makeWithChild (Type::Slow, std::move (child));
    node->factor = f;
    // Truncation of a huge or non-finite factor must not overflow the int.
    const auto truncated = (f > 0.0f && f < 2.0e9f) ? (int) f : (f >= 2.0e9f ? std::numeric_limits<int>::max() : 0);
    // The count is the whole part of the factor but at least 1: 2.5 gives 2, while 0.5 and NaN
    // give 1.
    node->count = truncated > 0 ? truncated : 1;
    return node;
}

// Works out the hit slots once, at construction, and stores them in rising order. `pulses`,
// `steps` and `rotation` are kept as passed in.
PatternNode::Ptr PatternNode::makeEuclidean (ConstPtr child, int pulses, int steps, int rotation)
{
    auto node = makeWithChild (Type::Euclidean, std::move (child));
    node->pulses = pulses;
    node->steps = steps;
    node->rotation = rotation;

    const auto hits = bjorklund (pulses, steps);
    // The pattern's own length is used and not `steps`, since bjorklund caps its result and
    // returns nothing for fewer than one step.
    const auto n = (int) hits.size();
    if (n > 0)
    {
        // Slot j sounds when the pattern's step (j + rotation) mod n is a hit.
        const int r = rotation != 0 ? (n + rotation % n) % n : 0;
        // With 8 steps, hits at 0, 3 and 6 and a rotation of 2, the slots are 1, 4 and 6, as slot
        // 1 reads step 3. A rotation of -1 becomes 7, so the index is never negative.
        for (int j = 0; j < n; ++j)
            if (hits[(size_t) ((j + r) % n)])
                node->hitSlots.push_back (j);
    }
    node->canSound = node->canSound && ! node->hitSlots.empty();
    return node;
}

PatternNode::Ptr PatternNode::makeProbability (ConstPtr child, float p)
{
    auto node = makeWithChild (Type::Probability, std::move (child));
    node->probability = p;
    return node;
}

PatternNode::Ptr PatternNode::makeElongate (ConstPtr child, float w)
{
    auto node = makeWithChild (Type::Elongate, std::move (child));
    node->weight = w;
    return node;
}

PatternNode::Ptr PatternNode::makeFast (ConstPtr child, float f)
{
    auto node = makeWithChild (Type::Fast, std::move (child));
    node->factor = f;
    return node;
}

PatternNode::Ptr PatternNode::makeOff (ConstPtr child, float t)
{
    auto node = makeWithChild (Type::Off, std::move (child));
    // `factor` holds the time offset here, not a speed as in makeFast.
    node->factor = t;
    return node;
}

// Only the transform's name is stored; nothing is applied here, and canSound follows the plain
// child.
PatternNode::Ptr PatternNode::makeEvery (ConstPtr child, int n, const juce::String& name)
{
    auto node = makeWithChild (Type::Every, std::move (child));
    node->count = n;
    node->transformName = name;
    return node;
}

PatternNode::Ptr PatternNode::makeContinuous (ContinuousType kind)
{
    auto node = makeOfType (Type::Continuous);
    node->continuousType = kind;
    return node;
}

PatternNode::Ptr PatternNode::makePolymetric (List items, int steps)
{
    auto node = makeWithList (Type::Polymetric, std::move (items));
    node->polySteps = steps;
    // Needs a positive step count as well as a child that can sound.
    node->canSound = node->canSound && steps > 0;
    return node;
}

PatternNode::Ptr PatternNode::makeSometimesBy (ConstPtr child, float p, const juce::String& name)
{
    auto node = makeWithChild (Type::SometimesBy, std::move (child));
    node->probability = p;
    node->transformName = name;
    return node;
}

PatternNode::Ptr PatternNode::makeWhenMod (ConstPtr child, int modulus, int threshold, const juce::String& name)
{
    auto node = makeWithChild (Type::WhenMod, std::move (child));
    node->modulus = modulus;
    node->threshold = threshold;
    node->transformName = name;
    return node;
}

PatternNode::Ptr PatternNode::makeStruct (ConstPtr structure, ConstPtr values)
{
    // Both children are stored even when null, unlike in makeWithChild, so index 0 is always the
    // structure and index 1 the values.
    auto node = makeOfType (Type::Struct);
    node->children.push_back (std::move (structure));
    node->children.push_back (std::move (values));
    // Both sides must be able to sound, where other nodes with several children need just one: a
    // rest on either side silences the whole node.
    node->canSound = node->children[0] != nullptr && node->children[0]->canSound
                     && node->children[1] != nullptr && node->children[1]->canSound;
    return node;
}
} // namespace zarpo::mininotation

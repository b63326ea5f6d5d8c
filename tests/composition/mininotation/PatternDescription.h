/*
 * Turns a parsed pattern into one line of text, so that tests can compare whole trees as strings.
 * describeParse runs the parser and either formats the error or hands the root to describe, which
 * walks the tree recursively and writes each node's kind, its numbers and then its children in
 * parentheses. Both only read the tree, which stays owned by the parse result.
 */
#pragma once

#include "composition/mininotation/MiniNotation.h"

#include <sstream>
#include <string>

namespace zarpo::testing
{
/** A compact text for a pattern tree, such as "seq(e60 sub(e64 ~))", for table-driven tests. */
inline std::string describe (const mininotation::PatternNode* node)
{
    using Type = mininotation::PatternNode::Type;
    if (node == nullptr)
        return "null";

    // The stream's default six significant digits keep expected texts short: the float nearest 0.3
    // prints as 0.3, and a factor of 2 as 2.
    std::ostringstream s;
    const auto list = [&] (const char* name)
    {
        s << name << "(";
        for (size_t i = 0; i < node->children.size(); ++i)
            s << (i > 0 ? " " : "") << describe (node->children[i].get());
        s << ")";
    };
    const auto one = [&] { return "(" + describe (node->firstChild()) + ")"; };
    const auto name = [&] { return "[" + node->transformName.toStdString() + "]"; };

    switch (node->type)
    {
        case Type::Event:
            s << "e" << node->note;
            if (node->hasVelocity) s << "v" << node->velocity;
            if (node->hasGate) s << "g" << node->gate;
            // A value of zero prints nothing, so plain notes stay short; 1.5 gives e1=1.5.
            if (node->value != 0.0f) s << "=" << node->value;
            break;
        case Type::Rest:         s << "~"; break;
        case Type::Sequence:     list ("seq"); break;
        case Type::Subdivide:    list ("sub"); break;
        case Type::Repeat:       s << "rep" << node->count << one(); break;
        case Type::Slow:
            // A positive factor marks the keyword form: slow 3 gives slowf3, while the suffix /3
            // uses count and gives slow3.
            if (node->factor > 0.0f) s << "slowf" << node->factor << one();
            else s << "slow" << node->count << one();
            break;
        case Type::Alternate:    list ("alt"); break;
        case Type::Stack:        list ("stack"); break;
        case Type::Euclidean:    s << "euc" << node->pulses << "," << node->steps << "," << node->rotation << one(); break;
        case Type::Probability:  s << "prob" << node->probability << one(); break;
        case Type::RandomChoice: list ("pick"); break;
        case Type::Elongate:     s << "el" << node->weight << one(); break;
        case Type::Fast:         s << "fast" << node->factor << one(); break;
        case Type::Rev:          s << "rev" << one(); break;
        case Type::Off:          s << "off" << node->factor << one(); break;
        case Type::Degrade:      s << "degrade" << one(); break;
        case Type::Every:        s << "every" << node->count << name() << one(); break;
        case Type::Continuous:
        {
            const char* names[] = { "sine", "saw", "square", "tri", "rand", "perlin" };
            // The names must stand in the order of the enum's values, since the value is the
            // index.
            s << names[(int) node->continuousType];
            break;
        }
        // The empty name leaves just the parentheses, so a polymetric node without children reads
        // poly4().
        case Type::Polymetric:   s << "poly" << node->polySteps; list (""); break;
        case Type::SometimesBy:  s << "sometimes" << node->probability << name() << one(); break;
        case Type::WhenMod:      s << "whenmod" << node->modulus << "," << node->threshold << name() << one(); break;
        case Type::Struct:       list ("struct"); break;
    }
    return s.str();
}

inline std::string describeParse (const juce::String& text)
{
    const auto result = mininotation::parse (text);
    if (result.root == nullptr)
        return "error: " + result.error.toStdString() + " @" + std::to_string (result.errorPosition);
    return describe (result.root.get());
}
} // namespace zarpo::testing
